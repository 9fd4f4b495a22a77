#pragma once

#include "KthCall.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

// The database engine's files seen through a layer that can fail the k-th
// write or the k-th sync, the way the engine's own tests fail its I/O: the
// store then meets an error where the disk would give one, at any moment of
// a run, without a branch in the store's code. While an object of this class
// lives it is the engine's default file layer, so that every connection
// opened meanwhile goes through it; it only passes calls on until armed.
class FaultyVfs {
public:
    enum class Kind { Write, Sync };

    FaultyVfs()
    {
        real_ = sqlite3_vfs_find(nullptr);
        if (!real_)
            throw std::runtime_error("no file layer");
        vfs_ = *real_;
        vfs_.zName = "namelot-faulty";
        vfs_.pAppData = this;
        vfs_.xOpen = &FaultyVfs::open;
        if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK)
            throw std::runtime_error("the file layer cannot be registered");
        instance() = this;
    }
    ~FaultyVfs()
    {
        sqlite3_vfs_unregister(&vfs_);
        instance() = nullptr;
    }
    FaultyVfs(const FaultyVfs &) = delete;
    FaultyVfs &operator=(const FaultyVfs &) = delete;

    // From now on the k-th call of `kind` (counted from 1) fails.
    void arm(Kind kind, int k)
    {
        kind_ = kind;
        kth_.arm(k);
    }
    void disarm() { kth_.disarm(); }
    // Whether the call to fail came.
    bool met() const { return kth_.met(); }

private:
    static FaultyVfs *&instance()
    {
        static FaultyVfs *one = nullptr;
        return one;
    }

    bool fails(Kind kind) { return kind == kind_ && kth_.fails(); }

    // The real layer opens the file itself, into the very place the engine
    // gave: only its table of methods is swapped for a copy in which the
    // write and the sync ask first, so that every other call reaches the
    // real file unchanged. The database, its log and its rollback journal
    // have tables of their own: a copy is kept for each.
    struct Swapped {
        const sqlite3_io_methods *real = nullptr;
        sqlite3_io_methods copy{};
    };
    static constexpr int kTables = 8;

    static int open(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
    {
        auto *self = static_cast<FaultyVfs *>(vfs->pAppData);
        const int rc = self->real_->xOpen(self->real_, name, file, flags, outFlags);
        if (!file->pMethods)
            return rc;
        for (Swapped &table : self->tables_) {
            if (table.real && table.real != file->pMethods)
                continue;
            if (!table.real) {
                table.real = file->pMethods;
                table.copy = *file->pMethods;
                table.copy.xWrite = &FaultyVfs::write;
                table.copy.xSync = &FaultyVfs::sync;
            }
            file->pMethods = &table.copy;
            return rc;
        }
        return rc; // more kinds of file than expected: passed on as they are
    }
    static const sqlite3_io_methods &realOf(const sqlite3_file *file)
    {
        for (const Swapped &table : instance()->tables_)
            if (&table.copy == file->pMethods)
                return *table.real;
        std::abort();
    }
    static int write(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
    {
        if (instance()->fails(Kind::Write))
            return SQLITE_IOERR_WRITE;
        return realOf(file).xWrite(file, data, amount, offset);
    }
    static int sync(sqlite3_file *file, int flags)
    {
        if (instance()->fails(Kind::Sync))
            return SQLITE_IOERR_FSYNC;
        return realOf(file).xSync(file, flags);
    }

    sqlite3_vfs *real_ = nullptr;
    sqlite3_vfs vfs_{};
    Swapped tables_[kTables];
    Kind kind_ = Kind::Write;
    KthCall kth_;
};
