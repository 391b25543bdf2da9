# Every outside library comes from a Debian package installed by scripts/bootstrap.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
# The database kind of platform/kits: an RAII layer over libsqlite3.
find_package(SQLiteCpp REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(GTest REQUIRED)
if(QVMO_BENCH)
  find_package(benchmark REQUIRED)
endif()
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# Debian's cpp-httplib is a compiled library; its pkg-config flags switch on
# the OpenSSL and zlib support that the fake service's HTTPS needs.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(UNWIND REQUIRED IMPORTED_TARGET libunwind)
pkg_check_modules(LIBELF REQUIRED IMPORTED_TARGET libelf)
# The renderer that turns the view tree into pixels (Chinese text through pango), QR codes,
# and, for the tests only, reading QR codes back.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo)
# The brackets the paragraph's levels pair, as pango's own bidi pairs them.
pkg_check_modules(FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
# The app's image set: our own SVG files under resources/images, drawn into pixels.
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
# Text is measured and drawn with a font map of our own: only the packaged font.
pkg_check_modules(PANGOFT2 REQUIRED IMPORTED_TARGET pangoft2 fontconfig)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(ZBAR REQUIRED IMPORTED_TARGET zbar)
# Whole-buffer gzip for the agent's uploads and the fake service: faster than zlib at
# the same level.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
include(${CMAKE_CURRENT_LIST_DIR}/ScriptEngine.cmake)
