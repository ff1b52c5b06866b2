/*
 * Collects a scan's records as text in memory and turns them into one page at the end. create()
 * makes the temporary file first, so a folder that cannot be written is reported before any record
 * is taken. Each record() then adds a row to songs_ and, for a new folder, an entry to folders_,
 * to which the row refers by index. end() joins the two, writes the temporary file and renames it
 * over the target; it must run once, after the last record. The destructor removes the temporary
 * file unless written_ was set.
 */
#include "library_report_html.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace amplora::cli {
namespace {

// A JSON string of `text`, as the JSON writer writes it, that is safe inside the page's <script>
// element: no "</script>" or "<!--" can end or change it, since every <, > and & is escaped too
// (they stand only inside strings, where the escape reads back as the same character).
void append_json_string(std::string &out, const std::string &text) {
    for (const char c : json_text(text)) {
        switch (c) {
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default: out += c;
        }
    }
}

// A figure to hundredths, or null.
void append_number(std::string &out, const Json &value) {
    // A member the record lacks arrives as JSON null and so prints null; 0.456 prints 0.46.
    if (!value.is_number() || !std::isfinite(value.get<double>())) {
        out += "null";
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value.get<double>());
    out += text;
}

// The reference to none outlives the call; one to a member that was found lasts only as long as
// the record.
const Json &member(const Json &record, const char *name) {
    static const Json none;
    const auto found = record.find(name);
    return found == record.end() ? none : *found;
}

// The page's script uses these codes as positions in its own list of status names, so the two must
// keep the same order.
int status_code(const std::string &status) {
    return status == "ok" ? 0 : status == "no-figure" ? 1 : 2;
}

}  // namespace

std::unique_ptr<LibraryReportHtml>
LibraryReportHtml::create(const std::string &path, const GainPolicy &policy, std::string *error) {
    // The path out/songs.html gives the folder out and the temporary name
    // out/.songs.html.amplora-html- plus six characters that mkstemp fills in. It lies in the
    // target's folder because rename works only within one file system.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = folder + "/." + name + ".amplora-html-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        *error = "cannot write in " + folder + ": " + std::strerror(errno);
        return nullptr;
    }
    std::FILE *file = fdopen(fd, "w");
    if (file == nullptr) {
        *error = std::string("cannot write the page: ") + std::strerror(errno);
        // No stream owns the descriptor yet, so it is closed by hand.
        close(fd);
        unlink(temporary.c_str());
        return nullptr;
    }
    // A page is for reading: the mode a new file gets, not mkstemp's owner-only one.
    const mode_t mask = umask(0);
    // umask tells the old mask only by setting a new one, so the old one is put back at once. With
    // a mask of 022 the page gets mode 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return std::unique_ptr<LibraryReportHtml>(
        new LibraryReportHtml(path, std::move(temporary), file, policy));
}

LibraryReportHtml::LibraryReportHtml(std::string path, std::string temporary, std::FILE *file,
                                     const GainPolicy &policy)
    : path_(std::move(path)), temporary_(std::move(temporary)), file_(file), policy_(policy) {}

LibraryReportHtml::~LibraryReportHtml() {
    // Not null only when end() did not get as far as closing the stream.
    if (file_ != nullptr) std::fclose(file_);
    if (!written_) unlink(temporary_.c_str());
}

size_t LibraryReportHtml::folder_index(const std::string &folder) {
    // The size is taken before the insertion, so the first folder gets 0 and the next 1. That
    // matches its place in folders_, which grows only when a folder is new.
    const auto [at, added] = folder_indices_.try_emplace(folder, folder_indices_.size());
    if (added) {
        if (!folders_.empty()) folders_ += ',';
        append_json_string(folders_, folder);
    }
    return at->second;
}

void LibraryReportHtml::record(const ScanItem &item, const ScanResult &result) {
    const Json record = gain_json_record(item, result, policy_);
    // get throws when the value is not a string, and the same holds for the status below, so each
    // record must carry both.
    const std::string file = member(record, "file").get<std::string>();
    // Rock/a.flac splits into Rock and a.flac; a file without a slash gets the empty folder.
    const size_t slash = file.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : file.substr(0, slash);
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);

    // [folder, name, status, format, loudness, gain, true peak dBTP, range, estimated,
    //  album loudness, album gain, error, file_hex]: the page's script reads them by position.
    std::string &out = songs_;
    if (!out.empty()) out += ",\n";
    out += '[' + std::to_string(folder_index(folder)) + ',';
    append_json_string(out, name);
    out += ',' + std::to_string(status_code(member(record, "status").get<std::string>())) + ',';
    append_json_string(out, item.format);
    for (const char *figure : {"loudness_lufs", "gain_db", "true_peak_dbtp", "range_lu"}) {
        out += ',';
        append_number(out, member(record, figure));
    }
    out += member(record, "estimated").is_boolean() && member(record, "estimated").get<bool>()
               ? ",1,"
               : ",0,";
    append_number(out, member(record, "album_loudness_lufs"));
    out += ',';
    append_number(out, member(record, "album_gain_db"));
    out += ',';
    const Json &error = member(record, "error");
    append_json_string(out, error.is_string() ? error.get<std::string>() : "");
    // This last element is written only for a name that is not UTF-8; the script tells the two
    // cases apart by whether it is there.
    if (const Json &hex = member(record, "file_hex"); hex.is_string()) {
        out += ',';
        append_json_string(out, hex.get<std::string>());
    }
    out += ']';
}

void LibraryReportHtml::end() {
    std::string data = "{\"target\":";
    append_number(data, Json(policy_.target_lufs));
    data += ",\"folders\":[" + folders_ + "],\n\"songs\":[\n" + songs_ + "]}";
    const std::string page = library_report_page(data);
    // The bytes must reach the disk before the rename, or a crash could leave a cut page under the
    // final name. Each step runs only if the one before it succeeded.
    const bool put = std::fwrite(page.data(), 1, page.size(), file_) == page.size() &&
                     std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
    // fclose may change errno, so the reason of a failed write is kept from before it.
    const int write_errno = errno;
    const bool closed = std::fclose(file_) == 0;
    // Keeps the destructor from closing the stream a second time; a stream is gone even when
    // fclose reports a failure.
    file_ = nullptr;
    if (!put || !closed) {
        error_ = std::string("cannot write the page: ") + std::strerror(put ? errno : write_errno);
        return;
    }
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error_ = "cannot put the page in place: " + std::string(std::strerror(errno));
        return;
    }
    written_ = true;
}

}  // namespace amplora::cli
