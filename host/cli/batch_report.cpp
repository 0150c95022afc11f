/*
 * Checks where a run's report may go, then opens it, writes lines to it and closes it through a
 * ReportFile that holds the descriptor, the count of whole lines and the first write error. Call
 * reportPathProblem before openReport, since openReport empties the file it names. Once a write
 * fails, later writes do nothing and closeReport returns false, so the caller learns of the loss
 * at the end.
 */
#include "cli/batch_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "zorp/output_file.h"

namespace fs = std::filesystem;

namespace {

// Compares by device and inode, so a hard link or a symbolic link to the same file matches. A path
// that cannot be stat'ed never matches.
bool sameFile(const struct stat& a, const std::string& path)
{
    struct stat b {};
    return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// `path` made absolute with its links resolved, as far as it exists.
fs::path resolved(const std::string& path)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    fs::path real = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : real;
}

// Whether `inner` is `outer` or lies inside it.
bool inside(const fs::path& inner, const fs::path& outer)
{
    // This is a prefix test on path components. With outer /out and inner /out/a/b.jsonl, every
    // component of outer matches and stop reaches outer's end. With inner /output/x, the two
    // differ at the second component.
    auto [stop, rest] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return stop == outer.end();
}

}  // namespace

std::optional<std::string> reportPathProblem(const std::string& report, const std::vector<BatchFile>& files,
                                             const std::optional<std::string>& list, const std::string& outputDir)
{
    if (report == "-") return std::nullopt;
    struct stat st {};
    if (::stat(report.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (list && *list != "-" && sameFile(st, *list))
            return "the report " + report + " is the list of inputs " + *list + "; give the report another name";
        for (const BatchFile& file : files)
            if (sameFile(st, file.input))
                return "the report " + report + " is the input " + file.input + "; give the report another name";
    }
    fs::path where = resolved(report), outputs = resolved(outputDir);
    if (!inside(where, outputs)) return std::nullopt;
    // The report is compared with the outputs by its path relative to the output folder. For
    // example, report out/a/b.mid with outputDir out gives a/b.mid, which is refused when some
    // file's relative equals it.
    std::string relative = where.lexically_relative(outputs).generic_string();
    for (const BatchFile& file : files)
        if (file.relative == relative)
            return "the report " + report + " would be the output of " + file.input +
                   "; put the report outside the output folder " + outputDir;
    return "the report " + report + " lies inside the output folder " + outputDir + "; put it outside";
}

bool openReport(const std::string& path, ReportFile& report, std::string& error)
{
    report = ReportFile();
    report.path = path;
    // Standard output then holds the report alone: progress, messages and the
    // summary go to standard error as always.
    if (path == "-") {
        // A closed standard output is refused: its number would go to the next file opened.
        if (fcntl(STDOUT_FILENO, F_GETFD) < 0) {
            error = "cannot write the report to standard output: it is closed";
            return false;
        }
        report.fd = STDOUT_FILENO;
        return true;
    }
    // O_TRUNC empties an existing report, and the umask narrows mode 0666.
    report.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (report.fd < 0) error = "cannot write the report to " + path + ": " + std::strerror(errno);
    return report.fd >= 0;
}

bool writeReportLine(ReportFile& report, const std::string& line)
{
    // The first failure sticks, so no later line follows a line that was lost.
    if (!report.error.empty()) return false;
    std::string text = line + "\n";
    if (!zorp::writeAll(report.fd, text.data(), text.size())) {
        report.error = std::strerror(errno);
        return false;
    }
    ++report.lines;
    return true;
}

bool closeReport(ReportFile& report)
{
    // Standard output is never closed here. A close failure is kept only when no write failed
    // first, so the first reason is the one reported.
    if (report.fd >= 0 && report.fd != STDOUT_FILENO && ::close(report.fd) != 0 && report.error.empty())
        report.error = std::strerror(errno);
    // Marked closed, so a second call closes nothing.
    report.fd = -1;
    return report.error.empty();
}
