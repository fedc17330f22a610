/*
 * Gives the end-to-end tests a private user, a WebDriver session and a view of the X display from
 * outside the program. SetUp builds the folders and env_, start_session passes env_ to
 * WebKitWebDriver, and the page helpers all run their JavaScript through await_in_page on
 * whichever window the session last switched to. Window visibility and key grabs go around
 * WebDriver and ask X over connections of their own. TearDown ends the session, stops the
 * processes and then removes the folders, in that order.
 */
#include "program_fixture.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

namespace program_e2e {
namespace {

// Set when the X server refuses a key grab because another client holds that combination.
bool grab_refused = false;

// Windows of other programs on the same display can vanish between a query and a read of their
// attributes; Xlib's default error handler would end the whole test process for that.
int IgnoreXError(Display*, XErrorEvent* error) {
  if (error->error_code == BadAccess && error->request_code == X_GrabKey) grab_refused = true;
  return 0;
}

// The error handler is process-wide in Xlib and is set before connecting, so it covers the first
// request too. The display is the one named in the test process's own environment, not in env_.
Display* OpenDisplay() {
  XSetErrorHandler(&IgnoreXError);
  return XOpenDisplay(nullptr);
}

using std::chrono::milliseconds;

// The pointers borrow from the given strings, which must outlive the result. The closing null is
// what ends argv and envp for the spawn call.
std::vector<char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (const auto& text : texts) out.push_back(const_cast<char*>(text.c_str()));
  out.push_back(nullptr);
  return out;
}

// Starts a program found through PATH with standard input empty, and returns its id or -1. A
// negative output_fd leaves standard output and error as inherited.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            int output_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output_fd >= 0) {
    // The descriptors passed in are close-on-exec; the copies made here as 1 and 2 are not, so
    // they are what the child keeps.
    posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, output_fd, 2);
  }
  auto args = c_strings(argv);
  auto envp = c_strings(env);
  pid_t pid = -1;
  // posix_spawnp returns an error number rather than setting a negative result, and pid is
  // unspecified after a failure, so it is reset.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Child processes of `parent`, by id.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only the numeric entries of /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The process name stands in parentheses and may itself hold spaces or parentheses, so parsing
    // starts after the last one. From "812 (a) b) S 640 ..." the rest is "S 640 ...", giving state
    // S and parent 640.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
}

// Binding with port 0, left by the zeroed address, lets the kernel choose a free port, which
// getsockname then reads back.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Lies in the source tree rather than under the test's temporary root, so screenshots outlast
// TearDown.
std::filesystem::path artifacts_folder() {
  auto folder = std::filesystem::path(PARVELA_SOURCE_DIR) / "test-artifacts" / "program";
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace

// One deadline covers both reading the output and waiting for the exit, so a child that closes its
// output but keeps running is still killed at the limit.
Finished run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     milliseconds limit) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  // The parent closes its copy of the write end right after this; while it stayed open, the read
  // below could not reach end of file.
  const pid_t pid = spawn(argv, env, pipe_fds[1]);
  ::close(pipe_fds[1]);
  Finished finished;
  if (pid < 0) {
    ::close(pipe_fds[0]);
    return finished;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watched{pipe_fds[0], POLLIN, 0};
    // Zero is a timeout and a negative value an error; both stop the reading, and the wait below
    // settles what became of the child.
    if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    finished.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  bool reaped = false;
  for (;;) {
    // WNOHANG returns at once if the child still runs, which lets the loop watch the deadline.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(milliseconds(20));
  }
  // After the kill, the blocking wait reaps the child. The status stays -1 and the output read so
  // far is kept.
  if (!reaped) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return finished;
  }
  // An exit with code 3 gives 3; a death by SIGABRT, signal 6, gives 128 + 6 = 134.
  finished.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return finished;
}

std::string js_string(const std::string& text) { return nlohmann::json(text).dump(); }

bool eventually(const std::function<bool()>& done, milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(milliseconds(100));
  }
  // One last try after the deadline, so the condition is tested at least once even with a limit of
  // zero.
  return done();
}

KeyGrab::KeyGrab(const char* keysym, unsigned modifiers) : modifiers_(modifiers) {
  Display* display = OpenDisplay();
  display_ = display;
  if (display == nullptr) return;
  keycode_ = XKeysymToKeycode(display, XStringToKeysym(keysym));
  // The flag is shared by the whole file, so a refusal from an earlier grab has to be cleared
  // first.
  grab_refused = false;
  XGrabKey(display, keycode_, modifiers_, DefaultRootWindow(display), True, GrabModeAsync,
           GrabModeAsync);
  // XGrabKey only queues the request. XSync waits until the server has handled it, and by then a
  // refusal has passed through IgnoreXError.
  XSync(display, False);
  held_ = !grab_refused;
}

// Releases the combination and its connection; with no display there was no grab to undo.
KeyGrab::~KeyGrab() {
  auto* display = static_cast<Display*>(display_);
  if (display == nullptr) return;
  XUngrabKey(display, keycode_, modifiers_, DefaultRootWindow(display));
  XCloseDisplay(display);
}

void ProgramTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "parvela-e2e.XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path from here
  // on.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  std::map<std::string, std::string> overrides = {
      {"HOME", (root_ / "home").string()},
      {"XDG_DATA_HOME", (root_ / "data").string()},
      {"XDG_CACHE_HOME", (root_ / "cache").string()},
      {"XDG_CONFIG_HOME", (root_ / "config").string()},
      {"XDG_RUNTIME_DIR", (root_ / "run").string()},
      // GTK and WebKit keep allocations to the end; the program ends without tearing down.
      {"ASAN_OPTIONS", "detect_leaks=0"},
      {"PARVELA_AUTOMATION", ""},
  };
  // The folders are made for their owner alone, which the XDG rules demand of the runtime
  // directory.
  for (const auto& [key, folder] : overrides) {
    if (key.starts_with("XDG_") || key == "HOME") {
      std::filesystem::create_directories(folder);
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    }
  }
  // Inherited variables are copied unless overridden, so no name appears twice. An override with
  // an empty value is also left out below, which means PARVELA_AUTOMATION is removed rather than
  // set to nothing.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    if (!overrides.contains(text.substr(0, text.find('=')))) env_.push_back(text);
  }
  for (const auto& [key, value] : overrides) {
    if (!value.empty()) env_.push_back(key + "=" + value);
  }
}

// The session is closed while the driver still runs, and the folders go last, once the processes
// using them have been stopped. Errors in the removal do not fail the test.
void ProgramTest::TearDown() {
  if (driver_) driver_->delete_session();
  stop_spawned();
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void ProgramTest::stop_spawned() {
  if (driver_pid_ <= 0) return;
  // Children are looked up before the driver is stopped, because orphans get a new parent and
  // could no longer be found by its id.
  for (pid_t child : children_of(driver_pid_)) ::kill(child, SIGKILL);
  ::kill(driver_pid_, SIGTERM);
  int status = 0;
  ::waitpid(driver_pid_, &status, 0);
  driver_pid_ = -1;
  // A killed program keeps its shortcut until the kernel has torn it down (slow under the
  // sanitizers) and the X server has noticed; the next test's program must find it free.
  eventually([] { return KeyGrab("space", kControlKey | kShiftKey).held(); }, milliseconds(30000));
}

void ProgramTest::set_env(const std::string& name, const std::string& value) {
  // The "=" is part of the match, so setting HOME leaves a variable such as HOME_DIR alone.
  std::erase_if(env_, [&](const std::string& entry) { return entry.starts_with(name + "="); });
  env_.push_back(name + "=" + value);
}

// A fatal failure here returns from this method only, so the calling test goes on unless it checks
// HasFatalFailure() or wraps the call.
void ProgramTest::start_session(const std::vector<std::string>& arguments) {
  const int port = free_port();
  const auto log = root_ / "webdriver.log";
  int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  driver_pid_ = spawn({"WebKitWebDriver", "--port=" + std::to_string(port)}, env_, log_fd);
  ::close(log_fd);
  ASSERT_GT(driver_pid_, 0) << "WebKitWebDriver could not be started";
  driver_ = std::make_unique<WebDriverClient>(port);
  // The driver needs time to open its port after the spawn, so the session is requested only once
  // it answers.
  ASSERT_TRUE(driver_->wait_ready(milliseconds(10000))) << "WebKitWebDriver did not get ready";
  std::vector<std::string> program_arguments = {"--automation"};
  program_arguments.insert(program_arguments.end(), arguments.begin(), arguments.end());
  auto session = driver_->new_session(PARVELA_PROGRAM, program_arguments);
  if (!session) {
    // The log holds what the driver and the program wrote, such as why the program ended early.
    std::ifstream written(log);
    FAIL() << session.error() << "\n" << std::string(std::istreambuf_iterator<char>(written), {});
  }
}

// WebDriver handles carry no labels, so each page is visited in turn and asked for its own. On
// failure the session stays on the last page tried.
void ProgramTest::switch_to_window(const std::string& label) {
  auto handles = driver_->window_handles();
  ASSERT_TRUE(handles) << handles.error();
  for (const auto& handle : *handles) {
    ASSERT_TRUE(driver_->switch_to(handle));
    auto found = await_in_page("window.__PARVELA__.call('window.label')");
    // A page that rejected the call has no "ok" and yields null, which matches no label, so the
    // search moves on.
    if (found.value("ok", nlohmann::json()) == label) return;
  }
  FAIL() << "no page of window " << label;
}

// The expression is evaluated inside then(), so plain values work as well as promises and an
// exception thrown at once becomes a rejection. undefined is sent as null because JSON would drop
// the key. If the WebDriver call itself fails, the answer has just a "driver" key.
nlohmann::json ProgramTest::await_in_page(const std::string& expression) {
  const std::string script =
      "const done = arguments[arguments.length - 1];"
      "Promise.resolve().then(() => " +
      expression +
      ").then(value => done({ok: value === undefined ? null : value}),"
      " error => done({rejected: error === undefined ? null : error}));";
  auto answer = driver_->execute_async(script);
  if (!answer) return {{"driver", answer.error()}};
  return *answer;
}

bool ProgramTest::page_eventually(const std::string& condition, milliseconds limit) {
  // The value must be the boolean true, not merely truthy. A rejection or driver failure has no
  // "ok" and counts as not yet.
  return eventually([&] { return await_in_page(condition)["ok"] == true; }, limit);
}

void ProgramTest::prepare_typed_text(const std::string& text) {
  constexpr auto kWait = milliseconds(15000);
  ASSERT_TRUE(page_eventually("document.querySelector('.paste-box textarea') !== null", kWait))
      << "the paste box never showed";
  // The native setter, then the input event: what React listens to.
  auto typed = await_in_page(
      "(() => {"
      "  const box = document.querySelector('.paste-box textarea');"
      "  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')"
      "    .set.call(box, " +
      js_string(text) +
      ");"
      "  box.dispatchEvent(new Event('input', {bubbles: true}));"
      "  return box.value;"
      "})()");
  // The text is read back from the box, which turns CR LF into LF, so a text with carriage returns
  // would fail here.
  ASSERT_EQ(typed["ok"], text) << typed.dump();
  ASSERT_TRUE(page_eventually("!document.querySelector('.paste-box button').disabled", kWait))
      << "prepare stayed disabled";
  ASSERT_TRUE(await_in_page("document.querySelector('.paste-box button').click()").contains("ok"));
}

void ProgramTest::settle_keyboard() {
  constexpr auto kGiveUp = milliseconds(60000);
  switch_to_window("main");
  // The listener is in place before the key is sent, and it uses the capture phase, so a handler
  // further down the page cannot swallow the event first.
  ASSERT_TRUE(await_in_page("window.addEventListener('keyup', e => {"
                            "  if (e.key === 'Shift') window.__shiftHeard = true;"
                            "}, true)")
                  .contains("ok"));
  ASSERT_EQ(run_process({"xdotool", "key", "shift"}, env_, kGiveUp).exit_status, 0);
  ASSERT_TRUE(page_eventually("window.__shiftHeard === true", kGiveUp))
      << "the main page never heard the key";
}

bool ProgramTest::window_visible(const std::string& title) {
  // By _NET_WM_NAME, among the program's top-level windows (class "parvela"): GTK sets no
  // WM_NAME for a title outside Latin-1, and the tray's stand-in icon is also called "Parvela".
  Display* display = OpenDisplay();
  if (display == nullptr) return false;
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  bool visible = false;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count && !visible; ++i) {
      XWindowAttributes attributes;
      XClassHint hint{};
      // IsViewable means the window and its ancestors are mapped; one covered by another window
      // still counts. A window that vanished meanwhile fails these queries and is skipped.
      if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
          attributes.map_state != IsViewable || XGetClassHint(display, children[i], &hint) == 0) {
        continue;
      }
      const bool ours = hint.res_name != nullptr && std::string(hint.res_name) == "parvela";
      XFree(hint.res_name);
      XFree(hint.res_class);
      Atom type = 0;
      int format = 0;
      unsigned long items = 0;
      unsigned long after = 0;
      unsigned char* name = nullptr;
      if (ours &&
          XGetWindowProperty(display, children[i], net_wm_name, 0, 1024, False, utf8, &type,
                             &format, &items, &after, &name) == Success &&
          name != nullptr) {
        // The property is not treated as a C string: items gives its length in bytes, and the
        // whole title must match.
        visible = std::string(reinterpret_cast<char*>(name), items) == title;
      }
      if (name != nullptr) XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  XCloseDisplay(display);
  return visible;
}

void ProgramTest::show_quick_drop_window() {
  switch_to_window("quick-drop");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(await_in_page("window.__PARVELA__.invoke('show_quick_drop', {})").contains("ok"));
  ASSERT_TRUE(eventually([&] { return window_visible(kQuickDropWindowTitle); },
                         std::chrono::milliseconds(30000)))
      << "the Zuder Ovev window never showed";
}

void ProgramTest::keep_screenshot(const std::string& name) {
  // Two frames, so that what the page last rendered is on screen.
  await_in_page("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))");
  auto png = driver_->screenshot();
  ASSERT_TRUE(png) << png.error();
  // The file is overwritten when the same name is used again.
  std::ofstream(artifacts_folder() / (name + ".png"), std::ios::binary) << *png;
}

}  // namespace program_e2e
