/*
 * Keeps job data in one process-wide map guarded by one mutex. Adding a job first sweeps out
 * expired ones; reading hands back a copy, so a later sweep cannot pull data out from under a
 * caller.
 */
#include "app/jobs.h"

#include <map>
#include <mutex>

#include "app/storage.h"

namespace app {

namespace {
std::mutex jobsMu;
std::map<std::string, Job, std::less<>> jobs;
}  // namespace

std::string addJob(std::optional<std::string> data, std::optional<std::vector<std::string>> parts,
                   JobClock::time_point now) {
    std::lock_guard g(jobsMu);
    for (auto it = jobs.begin(); it != jobs.end();) {
        if (now - it->second.made > JobLife)
            it = jobs.erase(it);
        else
            ++it;
    }
    std::string id = newID();
    while (jobs.count(id)) id = newID();
    jobs[id] = Job{std::move(data), std::move(parts), now};
    return id;
}

std::optional<Job> getJob(const std::string& id) {
    std::lock_guard g(jobsMu);
    auto it = jobs.find(id);
    if (it == jobs.end()) return std::nullopt;
    return it->second;
}

}  // namespace app
