// Packs the installer's packaged entries on worker threads, ahead of the
// writer that stores them in order. Each entry is one packer stream, so the
// bytes are the same whatever the number of workers and whoever packs what;
// packed entries wait in spools (bounded memory, the rest in scratch files)
// and workers stay at most a fixed number of entries ahead of the writer.
#pragma once
#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "writer/bytestream.h"
#include "writer/spool.h"

struct PackJob {
  int packer;      // kPackerZlib or kPackerLzma
  int threads;     // for LZMA: 2 lets the match finder run beside the encoder
  uint64_t size;   // as known before reading
  std::function<std::unique_ptr<ByteSource>(std::string *error)> open;
};

class PackPool {
 public:
  PackPool(std::vector<PackJob> jobs, int workers, const ScratchMaker &scratch);
  ~PackPool();  // stops the workers and waits for them
  // Waits for job i, calling onWait whenever a worker has read a piece.
  // Returns 0 with *packed (valid until Release(i)) and *unpacked, the bytes
  // read; else the job's status with *error set.
  int Wait(size_t i, const std::function<void()> &onWait, Spool **packed, uint64_t *unpacked, std::string *error);
  void Release(size_t i);
  // Input bytes read by all workers so far.
  uint64_t BytesRead();

 private:
  struct Slot {
    std::unique_ptr<Spool> packed;
    uint64_t unpacked = 0;
    int status = 0;
    std::string error;
    bool done = false;
  };
  void Work();

  std::vector<PackJob> jobs_;
  std::vector<Slot> slots_;
  const ScratchMaker &scratch_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;      // the next job a worker takes
  size_t released_ = 0;  // jobs before it are stored
  bool stop_ = false;
  uint64_t read_ = 0;
  std::vector<std::thread> workers_;
};
