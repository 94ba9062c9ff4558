/*
 * Runs the built render tool as a child process with posix_spawn. The child's standard output and
 * error go into two temporary files, the caller waits for it to exit, and then both files are read
 * into a ToolResult along with the exit status.
 */
#include "ToolProcess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace karvel::test
{
ToolResult runRenderTool (const juce::StringArray& arguments)
{
    // Files rather than pipes: nothing can block however much the tool prints.
    const juce::TemporaryFile outputCapture (".out"), errorCapture (".err");
    const auto outputPath = outputCapture.getFile().getFullPathName().toStdString();
    const auto errorPath = errorCapture.getFile().getFullPathName().toStdString();

    // argv[0] is also the path given to posix_spawn, which does not search PATH.
    std::vector<std::string> words { KARVEL_RENDER_TOOL };
    for (const auto& argument : arguments)
        words.push_back (argument.toStdString());

    // These point into the strings held in words, which stay alive until the spawn is done.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // In the child, descriptors 1 and 2 are reopened onto the capture files.
    posix_spawn_file_actions_addopen (&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    pid_t child = 0;
    const auto spawnError = posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);

    ToolResult result;
    // If the spawn fails, exitStatus stays -1 and standardError holds the reason.
    if (spawnError != 0)
    {
        result.standardError =
            "cannot start " + juce::String (KARVEL_RENDER_TOOL) + ": " + juce::String (std::strerror (spawnError));
        return result;
    }

    int status = 0;
    while (waitpid (child, &status, 0) < 0 && errno == EINTR)
    {}

    // A child killed by a signal reports 128 plus the signal number, the way shells do; SIGKILL
    // (9) gives 137.
    result.exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    // Read here because each TemporaryFile deletes its file when it goes out of scope.
    result.standardOutput = outputCapture.getFile().loadFileAsString();
    result.standardError = errorCapture.getFile().loadFileAsString();
    return result;
}
} // namespace karvel::test
