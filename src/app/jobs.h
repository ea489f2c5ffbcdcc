#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Data handed to job windows (caller's screen, print kit) and to PDF printing, in memory only.
namespace app {

using JobClock = std::chrono::steady_clock;

struct Job {
    std::optional<std::string> data;                 // raw JSON bytes as received; none when absent
    std::optional<std::vector<std::string>> parts;   // kit parts; none for a caller's-screen job
    JobClock::time_point made;
};

// How long a job is kept at least: older ones go when the next job is made.
inline constexpr std::chrono::seconds JobLife{7200};

// Stores a new job under a fresh id and gives the id, first removing every job older than
// JobLife (a job of exactly that age stays).
std::string addJob(std::optional<std::string> data, std::optional<std::vector<std::string>> parts,
                   JobClock::time_point now = JobClock::now());

// A copy of the job of that id; nothing when there is none. Reading removes nothing.
std::optional<Job> getJob(const std::string& id);

}  // namespace app
