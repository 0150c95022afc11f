#include "batch_inputs.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <system_error>

#include "input_bytes.h"

namespace fs = std::filesystem;

namespace {

std::string lower(std::string text)
{
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The MIDI files under `dir`, sorted, each relative to it. Links to folders
// are not followed, so a link cannot make the walk endless.
std::optional<std::string> walkFolder(const std::string& dir, std::vector<BatchFile>& files)
{
    std::error_code ec;
    std::vector<BatchFile> found;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code typeError;
        if (!entry.is_regular_file(typeError) || !isMidiName(entry.path().filename().string())) continue;
        found.push_back({entry.path().string(), entry.path().lexically_relative(dir).generic_string()});
    }
    if (ec) return "cannot read the folder " + dir + ": " + ec.message();
    std::sort(found.begin(), found.end(), [](const BatchFile& a, const BatchFile& b) { return a.relative < b.relative; });
    files.insert(files.end(), found.begin(), found.end());
    return std::nullopt;
}

// A listed path's place under the output folder.
std::optional<std::string> listedPlace(const std::string& line, std::string& relative)
{
    fs::path path = fs::path(line).lexically_normal();
    if (path.is_absolute()) path = path.relative_path();
    for (const fs::path& part : path)
        if (part == "..") return "the listed path " + line + " climbs out of its folder with ..; list it from below";
    relative = path.generic_string();
    return std::nullopt;
}

// The paths of the list file, one a line; empty lines and "# ..." skipped.
std::optional<std::string> readList(const std::string& list, std::vector<BatchFile>& files)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readInput(list, bytes, error)) return error;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::string relative;
        if (auto problem = listedPlace(line, relative)) return problem;
        files.push_back({line, relative});
    }
    return std::nullopt;
}

// Whether `inner` is `outer` or lies inside it (both existing, or inner's
// nearest existing folder).
bool inside(const fs::path& inner, const fs::path& outer)
{
    std::error_code ec;
    fs::path a = fs::weakly_canonical(inner, ec), b = fs::canonical(outer, ec);
    if (ec) return false;
    auto [stop, rest] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    return stop == b.end();
}

}  // namespace

bool isMidiName(const std::string& name)
{
    std::string ext = lower(fs::path(name).extension().string());
    return ext == ".mid" || ext == ".midi" || ext == ".smf" || ext == ".kar";
}

std::optional<std::string> gatherInputs(const BatchInputs& inputs, std::vector<BatchFile>& files)
{
    for (const std::string& path : inputs.paths) {
        std::error_code ec;
        fs::file_status status = fs::status(path, ec);
        bool missing = !ec ? !fs::exists(status)
                           : ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
        if (missing) return "cannot read " + path + ": no such file or folder";
        if (ec) return "cannot read " + path + ": " + openFailureReason(ec.value());
        if (fs::is_directory(status)) {
            // No run converts its own outputs.
            if (inside(inputs.outputDir, path))
                return "the output folder " + inputs.outputDir + " is inside the input folder " + path +
                       "; choose one outside it";
            if (auto error = walkFolder(path, files)) return error;
        } else {
            files.push_back({path, fs::path(path).filename().string()});
        }
    }
    if (inputs.list)
        if (auto error = readList(*inputs.list, files)) return error;
    std::map<std::string, const BatchFile*> placed;
    for (const BatchFile& f : files) {
        auto [it, fresh] = placed.emplace(f.relative, &f);
        if (!fresh)
            return "both " + it->second->input + " and " + f.input + " would be written to " +
                   (fs::path(inputs.outputDir) / f.relative).string() + "; convert them in separate runs";
    }
    return std::nullopt;
}
