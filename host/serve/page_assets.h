// The page's files, compiled into the tool from host/serve/page/ (the
// build turns them into byte arrays), so the page works without the
// source tree and nothing is fetched from elsewhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct PageFile {
    std::string_view name;   // "index.html", "page.js", ...
    std::string_view bytes;
};

// Every file of the page (defined by the generated source).
const std::vector<PageFile>& pageFiles();

// The file served at `path` ("/" is index.html); nullptr for none.
const PageFile* findPageFile(std::string_view path);

// "text/html; charset=utf-8" and the like, by the name's extension.
std::string contentTypeOf(std::string_view name);
