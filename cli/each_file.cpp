/*
 * Runs a command's work over its FILEs and keeps their output and failures apart. With several,
 * ForEachFile gives each file a stream over its own BannerBuf, which passes bytes on to stdout's
 * buffer and writes the banner only once there is output. A lone file gets std::cout itself, and
 * its exceptions reach the caller.
 */
#include "cli/each_file.h"

#include <exception>
#include <iostream>
#include <streambuf>

#include "cli/cli_common.h"
#include "core/io_error.h"
#include "core/text.h"

namespace kestrel::cli {
namespace {

// Writes through to `to`, with `banner` in front of the first byte.
class BannerBuf : public std::streambuf {
 public:
  BannerBuf(std::streambuf* to, std::string banner) : to_(to), banner_(std::move(banner)) {}

 protected:
  int_type overflow(int_type c) override {
    // An eof carries no character, so it succeeds without bringing out the banner.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    Begin();
    return to_->sputc(traits_type::to_char_type(c));
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n > 0) Begin();
    return to_->sputn(s, n);
  }
  int sync() override { return to_->pubsync(); }

 private:
  void Begin() {
    // An empty banner_ means there is none or it is already out, so clearing it below makes later
    // calls do nothing.
    if (banner_.empty()) return;
    to_->sputn(banner_.data(), static_cast<std::streamsize>(banner_.size()));
    banner_.clear();
  }

  std::streambuf* to_;
  std::string banner_;
};

}  // namespace

void ForEachFile(const std::vector<std::string>& files, bool banners, const FileWork& work) {
  if (files.size() == 1) {
    work(files.front(), std::cout);
    return;
  }
  for (const auto& file : files) {
    // A new buffer for each file, so one file's unused banner can't show up before the next one's
    // output.
    BannerBuf buf(std::cout.rdbuf(), banners ? "==> " + PlainField(file) + " <==\n" : "");
    std::ostream out(&buf);
    try {
      work(file, out);
    } catch (const IoError& e) {
      ReportError(e);
    } catch (const std::exception& e) {
      // A refusal that only this file's header brings about (a usage error for one FILE).
      ReportError(e.what());
    }
  }
}

CLI::Option* AddQuietFlag(CLI::App* command, bool& quiet) {
  return command->add_flag("--quiet", quiet, "Say nothing of a FILE with nothing to do");
}

void NoteSeveralFiles(CLI::App* command, const std::string& output) {
  command->footer("Several FILEs: " + output +
                  "; a FILE that fails is named on stderr, the others are still done, and the "
                  "status is 1.\n" +
                  command->get_footer());
}

}  // namespace kestrel::cli
