# Writes a C++ file holding the bytes of IN as desktop_js::SYMBOL.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp" "// Generated from ${IN}.\n#include <cstddef>\n#include <string_view>\n\nnamespace desktop_js {\nnamespace {\nconstexpr char data_[] = {\n${bytes}'\\0'};\n}\nextern const std::string_view ${SYMBOL};\nconst std::string_view ${SYMBOL}{data_, ${size}};\n}  // namespace desktop_js\n")
file(RENAME "${OUT}.tmp" "${OUT}")
