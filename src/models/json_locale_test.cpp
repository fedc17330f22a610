// JSON numbers must not change with the process locale: the shell's toolkit applies the user's
// locale, and a comma decimal point or digit grouping would make the page's JSON invalid.
#include <clocale>
#include <locale>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "error/app_error.h"
#include "error/codes.h"
#include "models/app_settings.h"
#include "models/upload.h"

namespace models {
namespace {

// A comma decimal point and dots between groups of three digits, as in de_DE.
class CommaNumpunct : public std::numpunct<char> {
 protected:
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

// Sets the global C++ locale (and, when one is installed, a C locale with a comma decimal
// point) for the life of the object.
class CommaLocale {
 public:
  CommaLocale() : previous_(std::locale::global(std::locale(std::locale(), new CommaNumpunct))) {
    const char* c_previous = std::setlocale(LC_NUMERIC, nullptr);
    c_previous_ = c_previous != nullptr ? c_previous : "C";
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "fr_FR.utf8"}) {
      if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
    }
  }
  ~CommaLocale() {
    std::setlocale(LC_NUMERIC, c_previous_.c_str());
    std::locale::global(previous_);
  }

 private:
  std::locale previous_;
  std::string c_previous_;
};

std::string write_numbers() {
  const auto error = error::AppError(error::codes::kUploadLimit, "x")
                         .context("limitBytes", std::int64_t{262144000})
                         .context("retryAfterSeconds", 1.5)
                         .context("size", std::uint64_t{18446744073709551615u});
  const UploadProgress progress{.job_id = "j",
                                .stage = "uploading",
                                .bytes_sent = 1234567,
                                .total_bytes = 7654321,
                                .message = "m"};
  return error.to_json_text() + to_json_text(progress) + to_json_text(AppSettings::defaults()) +
         Json(0.25).dump();
}

TEST(JsonLocaleTest, NumbersAreWrittenAndReadTheSameUnderACommaLocale) {
  const std::string expected = write_numbers();
  ASSERT_NE(expected.find("1.5"), std::string::npos);
  ASSERT_NE(expected.find("262144000"), std::string::npos);
  std::string written;
  std::string settings_text = to_json_text(AppSettings::defaults());
  {
    CommaLocale comma;
    std::ostringstream stream;  // what a locale-bound writer would produce
    stream << 262144000 << ' ' << 1.5;
    ASSERT_EQ(stream.str(), "262.144.000 1,5");
    written = write_numbers();
    auto settings = read_app_settings_text(settings_text);
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->history_retention_days, 90u);
    EXPECT_EQ(nlohmann::json::parse("[0.25]")[0].get<double>(), 0.25);
  }
  EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace models
