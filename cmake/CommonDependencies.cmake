# The libraries every build links, found the same way on Linux and on Windows.
find_package(QCoro6 REQUIRED COMPONENTS Core Network)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(GTest REQUIRED)
