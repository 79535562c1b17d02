// What every hook of a job shares: the plug-in data rule, the plug-in
// session, and the set of jobs this module has open.
#include "jobproc/job/job_context.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "graphics/render/layout/owner_layout.h"
#include "library/settings/devmode_core.h"

namespace {

std::mutex g_liveLock;
std::vector<const JobContext*>& LiveJobs() {
  static std::vector<const JobContext*> jobs;
  return jobs;
}

}  // namespace

bool IsMonochromeJob(const DriverDevmode* settings) {
  return settings != nullptr && (settings->LanguageWord & 0x8000) == 0;
}

void ApplyPluginDataRule(DriverDevmode* settings) {
  if (settings == nullptr) return;
  // The copy lives at another address than the record the pointer was made
  // for, so it is made again from the copy's own extent.
  settings->PluginData = DevmodeExtent(&settings->Public) > DriverDevmodeSize
                             ? reinterpret_cast<BYTE*>(settings) + DriverDevmodeSize
                             : nullptr;
}

void RestorePluginSession(JobHandle* job) {
  if (job == nullptr || job->Context == nullptr || job->Context->Settings == nullptr) return;
  DriverDevmode* settings = job->Context->Settings;
  settings->PluginSession = job->SavedSession;
  settings->SavedPluginSession = job->SavedOuterSession;
  settings->PluginRecord = job->SavedPluginRecord;
}

void RegisterLiveJob(JobContext* context) {
  std::lock_guard guard(g_liveLock);
  LiveJobs().push_back(context);
}

void UnregisterLiveJob(JobContext* context) {
  std::lock_guard guard(g_liveLock);
  auto& jobs = LiveJobs();
  jobs.erase(std::remove(jobs.begin(), jobs.end(), context), jobs.end());
}

namespace {

// Under g_liveLock.
bool IsLiveLocked(const void* context) {
  const auto& jobs = LiveJobs();
  return std::find(jobs.begin(), jobs.end(), static_cast<const JobContext*>(context)) != jobs.end();
}

}  // namespace

bool IsLiveJobContext(const void* context) {
  if (context == nullptr) return false;
  std::lock_guard guard(g_liveLock);
  return IsLiveLocked(context);
}

bool ReadJobOwnerLayout(const void* owner, OwnerLayoutView* out) {
  if (owner == nullptr || out == nullptr) return false;
  // Held while reading, so the job cannot end under the read.
  std::lock_guard guard(g_liveLock);
  if (!IsLiveLocked(owner)) return false;
  const auto* context = static_cast<const JobContext*>(owner);
  FillOwnerLayoutView(context->Layout, context->Writer.DocumentPageCount, out);
  return true;
}
