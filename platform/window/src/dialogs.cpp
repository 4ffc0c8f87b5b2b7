/*
 * Answers questions, shows notices and picks files by running zenity as a child process and
 * reading its exit status and standard output. The program is looked up again at every call, then
 * Run blocks the calling thread until the dialog has closed. Without a program, questions and
 * notices go to showMessageBox, while the choosers return nothing. The owner handle is not used.
 */
#include "platform/window/dialogs.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/message_box.hpp"

extern char** environ;

namespace vaxo::platform {
namespace {

std::string DialogProgram() {
    const char* path = std::getenv("PATH");
    if (path == nullptr || std::getenv("DISPLAY") == nullptr) return {};
    std::string folders(path);
    // For "/usr/bin:/bin" the entries start at 0 and 9, and start = 14 then passes the size of 13
    // and ends the loop. An empty entry has end == start and is skipped, since it would turn into
    // "/zenity" in the root folder.
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/zenity";
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// The status stays -1 when the pipe or the start fails or a signal ends the child, so none of
// these can pass for success (0).
struct RunResult {
    int status = -1;
    std::string output;
};

// The arguments go to the program as they are: no shell sees them.
RunResult Run(const std::string& program, const std::vector<std::string>& args) {
    RunResult result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go first: read reports the end of the output only
    // once no write end is open.
    close(pipeFds[1]);
    if (spawned == 0) {
        char buffer[512];
        // Reading comes before waitpid, because a child that fills the pipe would block and never
        // exit.
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0;) result.output.append(buffer, size_t(n));
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    }
    close(pipeFds[0]);
    while (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
    return result;
}

std::optional<std::filesystem::path> ChooseFile(const FileFilter& filter, bool save) {
    const std::string program = DialogProgram();
    if (program.empty()) return std::nullopt;
    // zenity takes the filter as one argument, here "JSON(*.json) | *.json".
    std::vector<std::string> args{"--file-selection", "--file-filter=" + filter.name + " | " + filter.pattern};
    if (save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    const RunResult result = Run(program, args);
    // Cancelling the chooser gives a non-zero status.
    if (result.status != 0 || result.output.empty()) return std::nullopt;
    return std::filesystem::path(result.output);
}

}  // namespace

bool askYesNo(std::uintptr_t, const std::string& caption, const std::string& text) {
    const std::string program = DialogProgram();
    if (program.empty()) {
        showMessageBox(caption, text + " (no dialog program: answered No)");
        return false;
    }
    // Only the Yes button exits with 0; No, a closed dialog and a failed start all count as No.
    return Run(program, {"--question", "--title=" + caption, "--text=" + text}).status == 0;
}

void showNotice(std::uintptr_t, const std::string& caption, const std::string& text) {
    const std::string program = DialogProgram();
    if (program.empty()) {
        showMessageBox(caption, text);
        return;
    }
    Run(program, {"--info", "--title=" + caption, "--text=" + text});
}

std::optional<std::filesystem::path> chooseFileToOpen(std::uintptr_t, const FileFilter& filter) {
    return ChooseFile(filter, false);
}

std::optional<std::filesystem::path> chooseFileToSave(std::uintptr_t, const FileFilter& filter) {
    return ChooseFile(filter, true);
}

}  // namespace vaxo::platform
