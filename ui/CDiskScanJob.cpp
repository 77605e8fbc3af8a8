/*
 * Relays the worker's progress and failures to the owner and turns the worker's end into one
 * Outcome; End sets it, then emits Finished and Ended. While the owner holds the end, the worker's
 * Finished only marks it pending, and the ReleaseEnd that drops the last hold replays it.
 */
#include "ui/CDiskScanJob.h"

CDiskScanJob::CDiskScanJob(const CParams& params, QObject* parent) : QObject(parent), m_params(params)
{
    connect(&m_worker, &CAddDiskWorker::ProgressChanged, this, [this] {
        // Progress that arrives after End is not passed on.
        if (IsRunning())
            Q_EMIT ProgressChanged(m_worker.TakeProgress());
    });
    connect(&m_worker, &CAddDiskWorker::ScanError, this, [this] {
        m_bFailed = true;
        Q_EMIT ScanError();
    });
    connect(&m_worker, &CAddDiskWorker::Finished, this, &CDiskScanJob::OnWorkerFinished);
}

void CDiskScanJob::Start()
{
    if (!m_worker.Start(m_params.strPath, m_params.pLister, m_params.bHidden, m_params.nThreads))
        End(Outcome::NoThread);
}

void CDiskScanJob::Stop()
{
    if (IsRunning())
        m_worker.Stop();
}

void CDiskScanJob::ReleaseEnd()
{
    // Holds nest: only the release that brings the count to zero replays an end, and only if the
    // worker finished meanwhile.
    if (--m_nHolds > 0 || !m_bEndPending)
        return;
    m_bEndPending = false;
    OnWorkerFinished();
}

void CDiskScanJob::OnWorkerFinished()
{
    if (m_nHolds > 0) {
        m_bEndPending = true;
        return;
    }
    const ScanResult result = m_worker.Join();
    // Stopped, or memory ran out during the scan: the records are incomplete and go with the job.
    if (result.stopped) {
        End(Outcome::Stopped);
    } else if (m_bFailed) {
        End(Outcome::Failed);
    } else if (result.unreadable) {
        m_strReason = result.reason;
        End(Outcome::Unreadable);
    } else {
        m_nTotal = result.total;
        if (result.errors)
            m_strErrors = ScanErrorsText(result);
        End(Outcome::Completed);
    }
}

void CDiskScanJob::End(Outcome outcome)
{
    m_outcome = outcome;
    Q_EMIT Finished();
    Q_EMIT Ended();
}

QString CDiskScanJob::UnreadableText() const
{
    return QStringLiteral("The folder cannot be read:\n%1\n%2").arg(m_params.strPath, m_strReason);
}
