# Makes the updates offered by the stand-in service, in OUT_DIR (cmake -P, run by the build):
#   update-key.pem            a throwaway Ed25519 private key, made here and never shipped
#   public-key.txt            its public key in Base64, for the [Updater] PublicKey of a test bundle
#   korvane-VERSION.deb       the update: the Debian package "korvane" at VERSION for this machine
#   korvane-0.9.0.deb         an older release of it
#   korvane-dbgsym-VERSION.deb  another package of the maker, at VERSION
#   korvane-VERSION-foreign.deb the update built for another architecture (foreign-architecture.txt)
#   korvane-1.2.0-all.deb     a later release built for every architecture ("all")
#   NAME.sig                  the Base64 signature of each package
#   appcast.xml               a feed with one item, for korvane-VERSION.deb; the stand-in replaces
#                             @BASE_URL@ with the address it was reached at
# Every package is genuinely signed, so that the updater's tests can show what the signature
# alone does not prove. None can be installed: each depends on a package that does not exist.
# Needs SIGN_TOOL (korvane-sign-update), OUT_DIR and VERSION, and dpkg-deb.
file(MAKE_DIRECTORY ${OUT_DIR})
file(GLOB earlier ${OUT_DIR}/*.deb ${OUT_DIR}/*.deb.sig ${OUT_DIR}/*.pkg ${OUT_DIR}/*.pkg.sig)
if(earlier)
  file(REMOVE ${earlier})
endif()
set(key ${OUT_DIR}/update-key.pem)

find_program(DPKG_DEB dpkg-deb)
find_program(DPKG dpkg)
if(NOT DPKG_DEB OR NOT DPKG)
  message(FATAL_ERROR "dpkg-deb and dpkg are needed to make the stand-in's test updates")
endif()
execute_process(COMMAND ${DPKG} --print-architecture
  OUTPUT_VARIABLE machine_architecture OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR machine_architecture STREQUAL "")
  message(FATAL_ERROR "dpkg --print-architecture failed")
endif()
if(machine_architecture STREQUAL "s390x")
  set(foreign_architecture arm64)
else()
  set(foreign_architecture s390x)
endif()
file(WRITE ${OUT_DIR}/foreign-architecture.txt "${foreign_architecture}\n")

file(REMOVE ${key})
execute_process(COMMAND ${SIGN_TOOL} generate-key ${key}
  OUTPUT_VARIABLE public_key OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "korvane-sign-update generate-key failed")
endif()
file(WRITE ${OUT_DIR}/public-key.txt "${public_key}\n")

# make_package(FILE NAME VERSION ARCHITECTURE): OUT_DIR/FILE and OUT_DIR/FILE.sig; sets
# <FILE>_length and <FILE>_signature.
function(make_package file name version architecture)
  set(root ${OUT_DIR}/.package-root)
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/DEBIAN ${root}/usr/share/doc/${name})
  file(WRITE ${root}/DEBIAN/control "Package: ${name}
Version: ${version}
Architecture: ${architecture}
Maintainer: Korvane <support@korvane.io>
Depends: korvane-standin-test-update-not-installable
Description: Korvane ${version} test update for the updater's tests
 Not installable: it depends on a package that does not exist.
")
  string(REPEAT "Korvane ${version} test update package, for the updater's tests.\n" 64 body)
  file(WRITE ${root}/usr/share/doc/${name}/README "${body}")
  file(CHMOD_RECURSE ${root} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1772445600
                  ${DPKG_DEB} --root-owner-group -Zgzip --build ${root} ${OUT_DIR}/${file}
    OUTPUT_QUIET RESULT_VARIABLE rc ERROR_VARIABLE error)
  file(REMOVE_RECURSE ${root})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not build ${file}: ${error}")
  endif()
  file(SIZE ${OUT_DIR}/${file} length)
  execute_process(COMMAND ${SIGN_TOOL} sign ${key} ${OUT_DIR}/${file}
    OUTPUT_VARIABLE signature OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "korvane-sign-update sign failed")
  endif()
  file(WRITE ${OUT_DIR}/${file}.sig "${signature}\n")
  set(${file}_length ${length} PARENT_SCOPE)
  set(${file}_signature ${signature} PARENT_SCOPE)
endfunction()

set(package_name korvane-${VERSION}.deb)
make_package(${package_name} korvane ${VERSION} ${machine_architecture})
make_package(korvane-0.9.0.deb korvane 0.9.0 ${machine_architecture})
make_package(korvane-dbgsym-${VERSION}.deb korvane-dbgsym ${VERSION} ${machine_architecture})
make_package(korvane-${VERSION}-foreign.deb korvane ${VERSION} ${foreign_architecture})
make_package(korvane-1.2.0-all.deb korvane 1.2.0 all)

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
      <enclosure url=\"@BASE_URL@/updates/${package_name}\" length=\"${${package_name}_length}\" type=\"application/vnd.debian.binary-package\" korvane:edSignature=\"${${package_name}_signature}\"/>
    </item>
  </channel>
</rss>
")
