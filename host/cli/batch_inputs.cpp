#include "cli/batch_inputs.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>
#include <filesystem>
#include <map>
#include <sstream>
#include <system_error>

#include "zorp/engine.h"


namespace fs = std::filesystem;

namespace {

std::string lower(std::string text)
{
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// What a MIDI-named entry is when it is no regular file, for the message.
std::string kindText(fs::file_type own, fs::file_type target)
{
    if (own == fs::file_type::symlink && target == fs::file_type::not_found) return "a link to nothing";
    switch (target) {
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::block:
    case fs::file_type::character: return "a device";
    case fs::file_type::directory: return "a link to a folder (links to folders are not followed)";
    default: return "no regular file";
    }
}

// Lists one folder of the walk from `root`: its MIDI files into `found`, its
// subfolders into `folders`, what cannot be read into `unread`. Links to
// folders are not followed, so a link cannot make the walk endless.
void listFolder(const fs::path& folder, const fs::path& root, std::vector<BatchFile>& found,
                std::vector<fs::path>& folders, std::vector<UnreadPath>& unread)
{
    auto place = [&](const fs::path& p) { return p.lexically_relative(root).generic_string(); };
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code typeError;
        // The listing names most entries' kind: a regular file costs no
        // look of its own (thousands of small songs are listed before
        // the first is handed out).
        if (entry.is_regular_file(typeError) && !typeError) {
            if (isMidiName(entry.path().filename().string()))
                found.push_back({entry.path().string(), place(entry.path())});
            continue;
        }
        typeError.clear();
        fs::file_type own = entry.symlink_status(typeError).type();
        if (!typeError && own == fs::file_type::directory) {
            folders.push_back(entry.path());
            continue;
        }
        if (!isMidiName(entry.path().filename().string())) continue;
        fs::file_type target = typeError ? fs::file_type::none : entry.status(typeError).type();
        if (target == fs::file_type::regular && !typeError) {
            found.push_back({entry.path().string(), place(entry.path())});
            continue;
        }
        bool dangling = own == fs::file_type::symlink && target == fs::file_type::not_found;
        std::string why =
            typeError && !dangling ? typeError.message() : "it is " + kindText(own, target) + ", not a file";
        unread.push_back(
            {entry.path().string(), place(entry.path()), "cannot read " + entry.path().string() + ": " + why});
    }
    // The files listed before a failure are kept; the folder still counts as not read.
    if (ec)
        unread.push_back(
            {folder.string(), place(folder), "cannot list the folder " + folder.string() + ": " + ec.message()});
}

// The MIDI files under `dir`, sorted, each relative to it; what cannot be
// read into `unread`, sorted. Walks with a list of folders rather than by
// recursion, so a deep tree cannot exhaust the stack.
void walkFolder(const std::string& dir, std::vector<BatchFile>& files, std::vector<UnreadPath>& unread)
{
    std::vector<BatchFile> found;
    std::vector<UnreadPath> missed;
    std::vector<fs::path> folders{dir};
    while (!folders.empty()) {
        fs::path folder = std::move(folders.back());
        folders.pop_back();
        listFolder(folder, dir, found, folders, missed);
    }
    std::sort(found.begin(), found.end(),
              [](const BatchFile& a, const BatchFile& b) { return a.relative < b.relative; });
    std::sort(missed.begin(), missed.end(),
              [](const UnreadPath& a, const UnreadPath& b) { return a.relative < b.relative; });
    files.insert(files.end(), found.begin(), found.end());
    unread.insert(unread.end(), missed.begin(), missed.end());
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
    if (zorp::Error e = zorp::readFileBytes(list, bytes)) return e.message;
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

void markFreeOutputs(std::vector<BatchFile>& files, const std::string& outputDir)
{
    std::unordered_map<std::string, std::vector<BatchFile*>> byFolder;
    for (BatchFile& f : files) {
        size_t slash = f.relative.rfind('/');
        byFolder[slash == std::string::npos ? "" : f.relative.substr(0, slash)].push_back(&f);
    }
    for (auto& [folder, inFolder] : byFolder) {
        std::string path = folder.empty() ? outputDir : (fs::path(outputDir) / folder).string();
        DIR* listing = opendir(path.c_str());
        if (!listing) {
            if (errno == ENOENT)  // the run makes it: nothing is in it yet
                for (BatchFile* f : inFolder) f->outputFree = true;
            continue;
        }
        std::unordered_set<std::string> names;
        errno = 0;
        while (dirent* entry = readdir(listing)) names.insert(entry->d_name);
        bool whole = errno == 0;
        closedir(listing);
        if (!whole) continue;
        for (BatchFile* f : inFolder)
            f->outputFree = !names.count(f->relative.substr(folder.empty() ? 0 : folder.size() + 1));
    }
}

bool isMidiName(const std::string& name)
{
    std::string ext = lower(fs::path(name).extension().string());
    return ext == ".mid" || ext == ".midi" || ext == ".smf" || ext == ".kar";
}

std::optional<std::string> gatherInputs(const BatchInputs& inputs, std::vector<BatchFile>& files,
                                        std::vector<UnreadPath>& unread)
{
    for (const std::string& path : inputs.paths) {
        std::error_code ec;
        fs::file_status status = fs::status(path, ec);
        bool missing = !ec ? !fs::exists(status)
                           : ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
        if (missing) return "cannot read " + path + ": no such file or folder";
        if (ec) return "cannot read " + path + ": " + zorp::openFailureReason(ec.value());
        if (fs::is_directory(status)) {
            // No run converts its own outputs.
            if (inside(inputs.outputDir, path))
                return "the output folder " + inputs.outputDir + " is inside the input folder " + path +
                       "; choose one outside it";
            walkFolder(path, files, unread);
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
