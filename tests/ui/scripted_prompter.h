#pragma once
// CScriptedPrompter: answers questions and file dialogs from answers queued by the test, and
// records every call so the test can check texts, captions and flags. A call with no answer
// queued gets the cancel answer (IDCANCEL, or nothing chosen) and is counted in unanswered.

#include "ui/Prompter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>

class CScriptedPrompter final : public IPrompter
{
  public:
    enum class CallKind { MessageBox, OpenFiles, SaveFile, Directory };
    struct Call {
        CallKind kind;
        QString text;    // message text; file dialog caption; folder title
        QString caption; // message caption; file filter; start folder
        unsigned type = 0;
        QString defaultSuffix;
        bool bGuiThread = true; // the call came on the user-interface thread
        QString fileName{};     // the name a save dialog offered
        bool bOverModal = false; // a modal dialog (a wait dialog, say) was up behind the box
    };

    // Answers, taken in order by calls of their kind.
    QQueue<int> messageAnswers;
    QQueue<QStringList> openAnswers;
    QQueue<QString> saveAnswers;
    QQueue<QString> directoryAnswers;

    QVector<Call> calls;
    int unanswered = 0;

    int MessageBox(QWidget*, const QString& text, const QString& caption, unsigned type) override
    {
        calls.append({CallKind::MessageBox, text, caption, type, QString(), OnGuiThread(), QString(),
                      QApplication::activeModalWidget() != nullptr});
        return Take(messageAnswers, static_cast<int>(IDCANCEL));
    }
    QStringList GetOpenFileNames(QWidget*, const QString& caption, const QString& filter,
                                 const QString& defaultSuffix) override
    {
        calls.append({CallKind::OpenFiles, caption, filter, 0, defaultSuffix});
        return Take(openAnswers, QStringList());
    }
    QString GetSaveFileName(QWidget*, const QString& caption, const QString& filter,
                            const QString& defaultSuffix, const QString& fileName) override
    {
        calls.append({CallKind::SaveFile, caption, filter, 0, defaultSuffix, true, fileName});
        return Take(saveAnswers, QString());
    }
    QString GetExistingDirectory(QWidget*, const QString& title, const QString& startFolder) override
    {
        calls.append({CallKind::Directory, title, startFolder, 0, QString()});
        return Take(directoryAnswers, QString());
    }

    // The message-box calls alone, in order.
    QVector<Call> Messages() const
    {
        QVector<Call> messages;
        for (const Call& call : calls)
            if (call.kind == CallKind::MessageBox)
                messages.append(call);
        return messages;
    }

  private:
    static bool OnGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

    template <class T> T Take(QQueue<T>& answers, T fallback)
    {
        if (answers.isEmpty()) {
            ++unanswered;
            return fallback;
        }
        return answers.dequeue();
    }
};
