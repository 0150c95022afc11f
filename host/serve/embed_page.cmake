# cmake -DPAGE_DIR=... -DOUT=... -P embed_page.cmake: writes OUT, a C++
# source defining pageFiles() with every file of PAGE_DIR as a byte array.
file(GLOB files RELATIVE ${PAGE_DIR} ${PAGE_DIR}/*)
list(SORT files)
set(arrays "")
set(entries "")
set(index 0)
foreach(name IN LISTS files)
  file(READ ${PAGE_DIR}/${name} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char file${index}[] = {${bytes} 0};\n")
  string(APPEND entries "        {\"${name}\", {reinterpret_cast<const char*>(file${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUT}.new "// Generated from host/serve/page/ by embed_page.cmake; do not edit.
#include \"serve/page_assets.h\"

namespace {
${arrays}}  // namespace

const std::vector<PageFile>& pageFiles()
{
    static const std::vector<PageFile> files{
${entries}    };
    return files;
}
")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
