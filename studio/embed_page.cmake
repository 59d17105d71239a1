# Writes page.cpp: the studio page with its style and script inlined, as a
# byte array (no raw-string delimiter can clash with the page's text).
file(READ ${HTML} html)
file(READ ${CSS} css)
file(READ ${JS} js)
string(REPLACE "<!-- STYLE -->" "<style>\n${css}</style>" html "${html}")
string(REPLACE "<!-- SCRIPT -->" "<script>\n${js}</script>" html "${html}")
file(WRITE ${OUTPUT}.html "${html}")
file(READ ${OUTPUT}.html bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from studio/page by embed_page.cmake.\n#include \"studio/page.h\"\n\nnamespace vyn::studio {\nnamespace {\nconst unsigned char kPage[] = {${bytes}};\n}\nconst std::string& studioPage() {\n    static const std::string page(reinterpret_cast<const char*>(kPage), sizeof kPage);\n    return page;\n}\n} // namespace vyn::studio\n")
