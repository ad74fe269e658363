#pragma once

#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The update feed and its packages, outside the service API:
//   GET  /appcast.xml          the feed: the test control's feed if one was set, else
//                              appcast.xml of the updates folder;
//   GET  /updates/NAME         a file of the updates folder (NAME: letters, digits, ".", "_", "-");
//   POST /_control/appcast     makes the request body the feed (an empty body restores the folder's).
// In the feed, every "@BASE_URL@" is replaced with "http://HOST" for the Host the request named.
class UpdateRoutes
{
public:
    static constexpr std::string_view feedPath = "/appcast.xml";
    static constexpr std::string_view packagesPath = "/updates/";

    explicit UpdateRoutes(std::filesystem::path updatesDir);
    // Registers the routes on `server`; this object must outlive it.
    void install(httplib::Server &server);
    // Back to the folder's feed.
    void reset();

private:
    std::optional<std::string> feed() const;

    std::filesystem::path m_updatesDir;
    mutable std::mutex m_mutex;
    std::optional<std::string> m_feed; // set by the test control
};
