/*
 * Serves the update feed and the package files of the updates folder. feed() prefers an override
 * set through the control route and otherwise reads appcast.xml from disk on every request.
 * reset() and an empty control POST both clear the override. m_mutex guards only the override,
 * because handlers run on the server's worker threads.
 */
#include "UpdateRoutes.h"

#include "ControlRoutes.h"
#include "Reply.h"

#include <fstream>
#include <iterator>

namespace {

std::optional<std::string> readFile(const std::filesystem::path &path)
{
    // The file is read in binary mode, so package bytes reach the client unchanged. A file that
    // cannot be opened or read gives no value.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return content;
}

void replaceAll(std::string &text, std::string_view from, const std::string &to)
{
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // scanned again and cannot loop.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

void refuse(httplib::Response &response, int status, const std::string &field, const std::string &text)
{
    const Reply reply = Reply::refusal(status, field, text);
    response.status = reply.status;
    response.set_content(reply.body.dump(), "application/json");
}

} // namespace

UpdateRoutes::UpdateRoutes(std::filesystem::path updatesDir)
    : m_updatesDir(std::move(updatesDir))
{
}

void UpdateRoutes::reset()
{
    const std::lock_guard lock(m_mutex);
    m_feed.reset();
}

std::optional<std::string> UpdateRoutes::feed() const
{
    {
        const std::lock_guard lock(m_mutex);
        // The override is copied out while the lock is held, and the file is read after the lock
        // is released.
        if (m_feed)
            return m_feed;
    }
    return readFile(m_updatesDir / "appcast.xml");
}

void UpdateRoutes::install(httplib::Server &server)
{
    server.Get(std::string(feedPath), [this](const httplib::Request &request, httplib::Response &response) {
        std::optional<std::string> text = feed();
        if (!text)
            return refuse(response, 404, "feed", "There is no update feed.");
        replaceAll(*text, "@BASE_URL@", "http://" + request.get_header_value("Host"));
        response.set_content(*text, "application/rss+xml");
    });
    server.Get(std::string(packagesPath) + R"(([A-Za-z0-9._-]+))",
               [this](const httplib::Request &request, httplib::Response &response) {
                   const std::string name = request.matches[1];
                   // The route pattern allows no slash, and a name containing ".." is refused with
                   // the same 404.
                   const std::optional<std::string> content =
                       name.find("..") == std::string::npos ? readFile(m_updatesDir / name) : std::nullopt;
                   if (!content)
                       return refuse(response, 404, "package", "There is no such package.");
                   response.set_content(*content, "application/octet-stream");
               });
    server.Post(std::string(ControlRoutes::basePath) + "appcast",
                [this](const httplib::Request &request, httplib::Response &response) {
                    {
                        const std::lock_guard lock(m_mutex);
                        if (request.body.empty())
                            m_feed.reset();
                        else
                            m_feed = request.body;
                    }
                    // The reply reports "folder" when the override was cleared and "set" when it
                    // was stored.
                    const Reply reply = Reply::ok({{"feed", request.body.empty() ? "folder" : "set"}});
                    response.set_content(reply.body.dump(), "application/json");
                });
}
