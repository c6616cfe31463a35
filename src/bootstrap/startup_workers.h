#pragma once
// Worker threads that start-up lets go without waiting for them: probes and
// token checks still running when their answer is no longer wanted finish
// within their own time-outs. They stay registered here so the process can
// give them a bounded wait before it tears Qt down under them.
#include <QString>

#include <functional>

namespace vantrel::bootstrap {

// Starts `work` on a new thread with that name; it is never waited for here.
void start_released_worker(const QString& name, std::function<void()> work);
// Waits for every released worker up to the time; true when all ended.
bool wait_for_released_workers(int timeout_ms);
// How many released workers are still running.
int running_released_workers();

}  // namespace vantrel::bootstrap
