#include "scanner/rules.h"

namespace scanner {
namespace {

// The pattern texts, checked against their known lengths so that a lost backslash or character
// fails the build rather than a scan.
constexpr std::string_view kPrivateKey = "-----BEGIN (?:RSA |EC |OPENSSH |DSA )?PRIVATE KEY-----";
constexpr std::string_view kGithub =
    R"re(\b(?:github_pat_[A-Za-z0-9_]{20,}|gh[pousr]_[A-Za-z0-9]{20,})\b)re";
constexpr std::string_view kGitlab = R"re(\bglpat-[A-Za-z0-9_-]{20,}\b)re";
constexpr std::string_view kAwsAccess = R"re(\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)re";
constexpr std::string_view kAwsSecret =
    R"re((?im)(?:aws_?secret_?access_?key|secret_?access_?key)\s*[:=]\s*['"]?([A-Za-z0-9/+=]{32,}))re";
constexpr std::string_view kSlack = R"re(\bxox[baprs]-[A-Za-z0-9-]{20,}\b)re";
constexpr std::string_view kDiscord =
    R"re(https://(?:ptb\.|canary\.)?(?:discord\.com|discordapp\.com)/api/webhooks/[0-9]{10,}/[A-Za-z0-9._-]{20,})re";
constexpr std::string_view kStripe = R"re(\b(?:sk|rk)_(?:live|test)_[A-Za-z0-9]{20,}\b)re";
constexpr std::string_view kGoogle = R"re(\bAIza[0-9A-Za-z_-]{35}\b)re";
constexpr std::string_view kJwt =
    R"re(\beyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\b)re";
constexpr std::string_view kBearer = R"re((?i)\bBearer\s+[A-Za-z0-9._~+/=-]{20,})re";
constexpr std::string_view kSensitiveEnv =
    R"re((?im)^\s*(?:[A-Z0-9_]*(?:PASSWORD|TOKEN|SECRET|API_KEY|PRIVATE_KEY)[A-Z0-9_]*)\s*=\s*[^\s#][^\r\n]{5,})re";
constexpr std::string_view kSensitivePair =
    R"re((?im)["']?(?:password|passwd|token|secret|api[_-]?key|private[_-]?key)["']?\s*[:=]\s*["'][^"'\r\n]{8,}["'])re";
constexpr std::string_view kContextSecret =
    R"re((?im)(?:nonce|credential|signing[_-]?key)\s*[:=]\s*["']?[A-Za-z0-9+/=_-]{32,}["']?)re";
constexpr std::string_view kHighEntropyCandidate =
    R"re(\b[A-Za-z0-9][A-Za-z0-9+/=_-]{22,254}[A-Za-z0-9]\b)re";

static_assert(kPrivateKey.size() == 54);
static_assert(kGithub.size() == 63);
static_assert(kGitlab.size() == 28);
static_assert(kAwsAccess.size() == 29);
static_assert(kAwsSecret.size() == 89);
static_assert(kSlack.size() == 32);
static_assert(kStripe.size() == 44);
static_assert(kGoogle.size() == 25);
static_assert(kJwt.size() == 62);
static_assert(kBearer.size() == 38);
static_assert(kSensitiveEnv.size() == 102);
static_assert(kSensitivePair.size() == 106);
static_assert(kContextSecret.size() == 82);
static_assert(kHighEntropyCandidate.size() == 50);

}  // namespace

constinit const Pattern PRIVATE_KEY{kPrivateKey};
constinit const Pattern GITHUB{kGithub};
constinit const Pattern GITLAB{kGitlab};
constinit const Pattern AWS_ACCESS{kAwsAccess};
constinit const Pattern AWS_SECRET{kAwsSecret};
constinit const Pattern SLACK{kSlack};
constinit const Pattern DISCORD{kDiscord};
constinit const Pattern STRIPE{kStripe};
constinit const Pattern GOOGLE{kGoogle};
constinit const Pattern JWT{kJwt};
constinit const Pattern BEARER{kBearer};
constinit const Pattern SENSITIVE_ENV{kSensitiveEnv};
constinit const Pattern SENSITIVE_PAIR{kSensitivePair};
constinit const Pattern CONTEXT_SECRET{kContextSecret};
constinit const Pattern HIGH_ENTROPY_CANDIDATE{kHighEntropyCandidate};

using models::ScanSeverity;

constinit const std::array<Rule, kRuleCount> RULES{{
    {"PRIVATE_KEY", &PRIVATE_KEY, "[REDACTED:PRIVATE_KEY]", ScanSeverity::critical},
    {"GITHUB_TOKEN", &GITHUB, "[REDACTED:GITHUB_TOKEN]", ScanSeverity::critical},
    {"GITLAB_TOKEN", &GITLAB, "[REDACTED:GITLAB_TOKEN]", ScanSeverity::critical},
    {"AWS_ACCESS_KEY", &AWS_ACCESS, "[REDACTED:AWS_ACCESS_KEY]", ScanSeverity::high},
    {"AWS_SECRET_KEY", &AWS_SECRET, "[REDACTED:AWS_SECRET_KEY]", ScanSeverity::critical},
    {"SLACK_TOKEN", &SLACK, "[REDACTED:SLACK_TOKEN]", ScanSeverity::critical},
    {"DISCORD_WEBHOOK", &DISCORD, "[REDACTED:DISCORD_WEBHOOK]", ScanSeverity::critical},
    {"STRIPE_KEY", &STRIPE, "[REDACTED:STRIPE_KEY]", ScanSeverity::critical},
    {"GOOGLE_API_KEY", &GOOGLE, "[REDACTED:GOOGLE_API_KEY]", ScanSeverity::high},
    {"JWT", &JWT, "[REDACTED:JWT]", ScanSeverity::high},
    {"BEARER_TOKEN", &BEARER, "[REDACTED:BEARER_TOKEN]", ScanSeverity::high},
    {"SENSITIVE_ENV", &SENSITIVE_ENV, "[REDACTED:SENSITIVE_ENV]", ScanSeverity::high},
    {"SENSITIVE_VALUE", &SENSITIVE_PAIR, "[REDACTED:SENSITIVE_VALUE]", ScanSeverity::medium},
    {"HIGH_ENTROPY_CONTEXT", &CONTEXT_SECRET, "[REDACTED:HIGH_ENTROPY_CONTEXT]", ScanSeverity::low},
}};

}  // namespace scanner
