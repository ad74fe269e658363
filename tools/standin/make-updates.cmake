# Makes the update offered by the stand-in service, in OUT_DIR (cmake -P, run by the build):
#   update-key.pem       a throwaway Ed25519 private key, made here and never shipped
#   public-key.txt       its public key in Base64, for the [Updater] PublicKey of a test bundle
#   korvane-VERSION.pkg  a small package, and korvane-VERSION.pkg.sig its signature (Base64)
#   appcast.xml          a feed with one item for the package; the stand-in replaces
#                        @BASE_URL@ with the address it was reached at
# Needs SIGN_TOOL (korvane-sign-update), OUT_DIR and VERSION.
file(MAKE_DIRECTORY ${OUT_DIR})
set(key ${OUT_DIR}/update-key.pem)
set(package_name korvane-${VERSION}.pkg)
set(package ${OUT_DIR}/${package_name})

file(REMOVE ${key})
execute_process(COMMAND ${SIGN_TOOL} generate-key ${key}
  OUTPUT_VARIABLE public_key OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "korvane-sign-update generate-key failed")
endif()
file(WRITE ${OUT_DIR}/public-key.txt "${public_key}\n")

string(REPEAT "Korvane ${VERSION} test update package: not installable, for the updater's tests.\n" 64 body)
file(WRITE ${package} "${body}")
file(SIZE ${package} package_length)
execute_process(COMMAND ${SIGN_TOOL} sign ${key} ${package}
  OUTPUT_VARIABLE signature OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "korvane-sign-update sign failed")
endif()
file(WRITE ${package}.sig "${signature}\n")

file(WRITE ${OUT_DIR}/appcast.xml "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<rss version=\"2.0\" xmlns:korvane=\"https://korvane.io/xml-namespaces/updater\">
  <channel>
    <title>Korvane</title>
    <link>@BASE_URL@/appcast.xml</link>
    <item>
      <title>Korvane ${VERSION}</title>
      <pubDate>Mon, 02 Mar 2026 10:00:00 +0000</pubDate>
      <korvane:version>${VERSION}</korvane:version>
      <korvane:shortVersionString>${VERSION}</korvane:shortVersionString>
      <description><![CDATA[<ul><li>Faster connection to the nearest region.</li><li>Fixes for the kill switch.</li></ul>]]></description>
      <enclosure url=\"@BASE_URL@/updates/${package_name}\" length=\"${package_length}\" type=\"application/octet-stream\" korvane:edSignature=\"${signature}\"/>
    </item>
  </channel>
</rss>
")
