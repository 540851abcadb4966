/*
 * Workers claim jobs in index order from next_, pack each into a Spool of its own and publish the
 * result in that job's slot. The writer calls Wait(i) and then Release(i) in index order. Each
 * Release advances released_, which lets the workers claim further jobs. One mutex guards all
 * shared fields, and one condition variable announces every change: claims, reads, completions,
 * releases and stops.
 */
#include "writer/packpool.h"

#include "common/status.h"
#include "writer/packer.h"

namespace {

// Packed bytes an entry may hold in memory while it waits, and how far the
// workers may run ahead of the writer: together they bound the memory.
const size_t kSpoolMemory = 1 << 20;
const size_t kAhead = 16;

}  // namespace

PackPool::PackPool(std::vector<PackJob> jobs, int workers, const ScratchMaker &scratch)
    : jobs_(std::move(jobs)), slots_(jobs_.size()), scratch_(scratch) {
  // A workers value below 1 counts as 1, and no more threads start than there are jobs, so none
  // start when there are no jobs.
  size_t count = std::min(size_t(workers < 1 ? 1 : workers), jobs_.size());
  for (size_t i = 0; i < count; ++i) workers_.emplace_back([this] { Work(); });
}

PackPool::~PackPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread &worker : workers_) worker.join();
}

void PackPool::Work() {
  for (;;) {
    size_t i;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // With kAhead 16 and released_ 3, workers may claim jobs up to index 18 and then sleep until
      // the next Release.
      changed_.wait(lock, [this] { return stop_ || next_ >= jobs_.size() || next_ < released_ + kAhead; });
      if (stop_ || next_ >= jobs_.size()) return;
      i = next_++;
    }
    const PackJob &job = jobs_[i];
    std::unique_ptr<Spool> packed(new Spool(scratch_, kSpoolMemory));
    uint64_t unpacked = 0;
    std::string error;
    int status = kOk;
    std::unique_ptr<ByteSource> source = job.open(&error);
    if (!source) {
      status = kErrCannotMake;
    } else {
      auto onRead = [this](size_t n) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          // Every piece read wakes Wait, which uses it to call onWait for progress.
          read_ += n;
        }
        changed_.notify_all();
      };
      status = PackStream(job.packer, *source, job.size, job.threads, *packed, onRead, &unpacked, &error);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Slot &slot = slots_[i];
      slot.packed = std::move(packed);
      slot.unpacked = unpacked;
      slot.status = status;
      slot.error = error;
      slot.done = true;
      // Stopping keeps unclaimed jobs from starting; workers already packing finish their current
      // job first.
      if (status != kOk) stop_ = true;  // the writer stops at the first failure
    }
    changed_.notify_all();
  }
}

int PackPool::Wait(size_t i, const std::function<void()> &onWait, Spool **packed, uint64_t *unpacked,
                   std::string *error) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Slot &slot = slots_[i];
    if (slot.done) {
      if (slot.status != kOk) {
        *error = slot.error;
        return slot.status;
      }
      *packed = slot.packed.get();
      *unpacked = slot.unpacked;
      return kOk;
    }
    // Once stop_ is set, slot i may never complete, so the first failed slot in index order is
    // returned instead.
    if (stop_) {
      // Another entry failed first: report that one.
      for (Slot &other : slots_)
        if (other.done && other.status != kOk) {
          *error = other.error;
          return other.status;
        }
    }
    // onWait runs only when read_ changed during the wait, and with the lock released so that
    // workers are not held up by it.
    uint64_t before = read_;
    changed_.wait(lock);
    if (read_ != before && onWait) {
      lock.unlock();
      onWait();
      lock.lock();
    }
  }
}

void PackPool::Release(size_t i) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[i].packed.reset();
    // Setting released_ to i + 1 relies on jobs being released in index order.
    released_ = i + 1;
  }
  changed_.notify_all();
}

uint64_t PackPool::BytesRead() {
  std::lock_guard<std::mutex> lock(mutex_);
  return read_;
}
