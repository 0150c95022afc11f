/*
 * Maps request paths to the page's built-in files and names their content types.
 */
#include "serve/page_assets.h"

const PageFile* findPageFile(std::string_view path)
{
    // The bare root serves the index page.
    if (path == "/") path = "/index.html";
    // A path must start with "/"; what follows is matched exactly against each file's name.
    if (!path.starts_with("/")) return nullptr;
    path.remove_prefix(1);
    for (const PageFile& f : pageFiles())
        if (f.name == path) return &f;
    return nullptr;
}

std::string contentTypeOf(std::string_view name)
{
    if (name.ends_with(".html")) return "text/html; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
    if (name.ends_with(".svg")) return "image/svg+xml";
    // Suffixes are matched case-sensitively; any other file is served as plain bytes.
    return "application/octet-stream";
}
