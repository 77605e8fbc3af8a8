#pragma once
// CPausingLister: the platform's listing with a hook at the n-th call to NextEntry of a walk
// (counting from 1 across all folders, the calls that end a folder included), before that call
// is passed on. Tests use it to stop a scan at a chosen point of a real tree.

#include "platform/dir_listing.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class CPausingLister final : public CDirectoryLister
{
  public:
    // `hook` gets the walk's stop flag (null when the scan has none).
    CPausingLister(long nAtCall, std::function<void(const std::atomic_bool*)> hook)
        : m_nAtCall(nAtCall), m_hook(std::move(hook))
    {
    }

    std::unique_ptr<CDirectoryWalk> StartWalk(const std::string& path, const CWalkOptions& options,
                                              std::string* reason) const override
    {
        std::unique_ptr<CDirectoryWalk> walk = PlatformDirectoryLister().StartWalk(path, options, reason);
        if (!walk)
            return nullptr;
        return std::make_unique<CWalk>(std::move(walk), *this, options.stop);
    }

    // NextEntry calls made so far, by every walk.
    mutable std::atomic_long calls{0};

  private:
    class CWalk final : public CDirectoryWalk
    {
      public:
        CWalk(std::unique_ptr<CDirectoryWalk> inner, const CPausingLister& lister, const std::atomic_bool* stop)
            : m_inner(std::move(inner)), m_lister(lister), m_stop(stop)
        {
        }
        bool NextEntry(CDirEntry& entry) override
        {
            if (++m_lister.calls == m_lister.m_nAtCall)
                m_lister.m_hook(m_stop);
            return m_inner->NextEntry(entry);
        }
        bool EnterFolder(const CDirEntry& folder) override { return m_inner->EnterFolder(folder); }
        void LeaveFolder() override { m_inner->LeaveFolder(); }

      private:
        std::unique_ptr<CDirectoryWalk> m_inner;
        const CPausingLister& m_lister;
        const std::atomic_bool* m_stop;
    };

    long m_nAtCall;
    std::function<void(const std::atomic_bool*)> m_hook;
};
