# The Windows suite: the same unit tests, cross-built, and the
# executable-level tests against plugin_github.exe, all run under Wine in a
# prefix of this build's own (CMAKE_CROSSCOMPILING_EMULATOR).
