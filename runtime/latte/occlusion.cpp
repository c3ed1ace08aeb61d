/*
 * Turns overlapping guest queries into back-to-back renderer queries by stamping each accepted
 * begin and end with a rising sequence number. Begin and End close the running segment and open
 * the next under the same number. Closed segments queue in end order until
 * LatteOcclusion_ProcessFinished adds their counts to the guest records and writes out the
 * completed ones. All of this state sits in one OcclusionState that has no lock.
 */
#include "latte/occlusion.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <vector>

#include "core/guest_memory.h"
#include "host/lib_support.h"
#include "latte/renderer.h"

namespace {
struct LatteGuestOcclusionQuery {
  u32 address;
  u64 startSequence;
  u64 endSequence;
  u64 count;
  u8 ended;
};

struct OcclusionState {
  u64 sequence = 1;
  std::vector<LatteGuestOcclusionQuery> guest;  // begin order
  std::deque<LatteQueryObject*> host;            // ended, in end order
  LatteQueryObject* current = nullptr;
  u64 lastFinished = 0;
  u32 beginCounter = 0;
};
OcclusionState& occ() {
  static OcclusionState s;
  return s;
}

void end_current(u64 s) {
  OcclusionState& o = occ();
  if (!o.current) {
    // A segment the renderer gave no query counts nothing and is done once those before are.
    if (o.host.empty()) o.lastFinished = std::max(o.lastFinished, s);
    return;
  }
  o.current->queryEnded = true;
  o.current->endSequence = s;
  o.current->End();
  o.host.push_back(o.current);
  o.current = nullptr;
}

void start_host(u64 s) {
  OcclusionState& o = occ();
  LatteQueryObject* q = g_renderer->CreateOcclusionQuery();
  if (!q) return;
  q->beginSequence = s;
  q->Begin();
  o.current = q;
}

// The query record comes from the game: 40 bytes of it must be committed memory.
void write_result(const LatteGuestOcclusionQuery& q) {
  if (!ks::mem::is_guest_range(q.address, 40)) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
      lib_bridge::log_formatted(0, "occlusion query: record at 0x{:08x} is not guest memory, result dropped",
                                q.address);
    return;
  }
  // The count goes into the second 64-bit word and the other four are zeroed; the words are stored
  // in ascending order, each with release ordering.
  u64 words[5] = {0, q.count, 0, 0, 0};
  for (u32 i = 0; i < 5; ++i)
    __atomic_store_n(reinterpret_cast<u64*>(ks::mem::host_ptr(q.address + 8 * i)), words[i], __ATOMIC_RELEASE);
}
}  // namespace

void LatteOcclusion_InitModule() {}
void LatteOcclusion_EndFrame() {}

void LatteOcclusion_Begin(u32 address) {
  OcclusionState& o = occ();
  if (++o.beginCounter == 8) {
    o.beginCounter = 0;
    LatteOcclusion_ProcessFinished();
  }
  // An address has at most one listed record: a repeated begin returns before a number is used or
  // the running segment is cut.
  for (const auto& q : o.guest)
    if (q.address == address) return;
  const u64 s = o.sequence++;
  end_current(s);
  o.guest.push_back({address, s, 0, 0, 0});
  start_host(s);
}

void LatteOcclusion_End(u32 address) {
  if (address == 0) return;
  OcclusionState& o = occ();
  const u64 s = o.sequence++;
  for (auto& q : o.guest)
    if (q.address == address) {
      q.endSequence = s;
      q.ended = 1;
      break;
    }
  end_current(s);
  // Closing the segment stopped counting for the other open queries too, so a new one starts if
  // any is left.
  for (const auto& q : o.guest)
    if (!q.ended) {
      start_host(s);
      break;
    }
}

void LatteOcclusion_ProcessFinished() {
  if (!g_renderer) return;
  OcclusionState& o = occ();
  g_renderer->ProcessFinishedCommandBuffers();
  while (!o.host.empty()) {
    LatteQueryObject* h = o.host.front();
    u64 count = 0;
    // Results are taken strictly in end order, so a segment that is not ready also holds back
    // those behind it and lastFinished never skips one.
    if (!h->GetResult(count)) break;
    o.lastFinished = h->endSequence;
    // With A open from 1 to 3 and B from 2 to 4, segment 1-2 counts for A, 2-3 for both and 3-4
    // for B.
    for (auto& q : o.guest)
      if (q.startSequence <= h->beginSequence && (!q.ended || q.endSequence >= h->endSequence)) q.count += count;
    o.host.pop_front();
    g_renderer->ReleaseOcclusionQuery(h);
  }
  std::erase_if(o.guest, [&](const LatteGuestOcclusionQuery& q) {
    if (!q.ended || q.endSequence > o.lastFinished) return false;
    write_result(q);
    return true;
  });
}

void LatteOcclusion_WaitForAll() {
  if (!g_renderer) return;
  g_renderer->WaitForOcclusionQueries();
  // The body runs at least once, so ended guest queries are written even when no renderer query is
  // queued.
  do LatteOcclusion_ProcessFinished();
  while (!occ().host.empty());
}

u32 LatteOcclusion_GuestQueryCount() { return static_cast<u32>(occ().guest.size()); }
u32 LatteOcclusion_HostQueryCount() { return static_cast<u32>(occ().host.size()); }
void LatteOcclusion_Reset() { occ() = OcclusionState{}; }
