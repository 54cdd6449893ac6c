#pragma once
// What the document and page tests share: a prompter that answers from a script and records
// what it was asked, a save panel answered from a script that records the progress sheet,
// notifications recorded by name, an editor host that edits nothing, and the event loop run
// until a condition holds.
#include "JXEditorHost.h"
#include "JXFolivoDocument.h"
#include "JXFolivoFilter.h"
#include "JXFolivoImprint.h"
#include "JXFolivoSavePanel.h"
#include "JXImageEditHost.h"
#include "KVImageRep.h"
#include "KVNotificationCenter.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class JXScriptedPrompter : public JXFolivoPrompter {
public:
    // Answered in order with OK and the text; once they run out, the request is cancelled.
    std::deque<QString> answers;
    bool consent = false;
    std::vector<JXPasswordPrompt> prompts;
    std::vector<JXAlert> alerts;
    int redrawAsked = 0;
    int ended = 0;
    QElapsedTimer sinceLastAnswer;

    void askPassword(JXFolivoDocument &, const JXPasswordPrompt &prompt,
                     std::function<void(int, const QString &)> done) override
    {
        prompts.push_back(prompt);
        int code = kCancel;
        QString answer;
        if (!answers.empty()) {
            code = kOkay;
            answer = answers.front();
            answers.pop_front();
        }
        QTimer::singleShot(0, [this, code, answer, done = std::move(done)] {
            sinceLastAnswer.start();
            done(code, answer);
        });
    }
    void endPasswordRequest(JXFolivoDocument &) override { ++ended; }
    void alert(JXFolivoDocument &, const JXAlert &alert) override { alerts.push_back(alert); }
    bool redrawConsent(JXFolivoDocument &) override
    {
        ++redrawAsked;
        return consent;
    }
    // Questions are kept and answered with questionAnswer (-1, the other button, unless set).
    std::vector<JXQuestion> questions;
    int questionAnswer = -1;
    int question(JXFolivoDocument &, const JXQuestion &question) override
    {
        questions.push_back(question);
        return questionAnswer;
    }
};

// Answers the save panel from a script and records the progress sheet.
class JXRecordingSavePanel : public JXFolivoSavePanel {
public:
    std::deque<JXSaveRequest> answers; // once they run out, the panel is cancelled
    QStringList suggested;
    int begun = 0;
    int ended = 0;
    std::vector<double> progress;

    std::optional<JXSaveRequest> runSavePanel(JXFolivoDocument &, const QString &suggestedPath) override
    {
        suggested.push_back(suggestedPath);
        if (answers.empty())
            return std::nullopt;
        JXSaveRequest request = answers.front();
        answers.pop_front();
        return request;
    }
    void beginSaveProgress(JXFolivoDocument &) override { ++begun; }
    void setSaveProgress(double percent) override { progress.push_back(percent); }
    void endSaveProgress() override { ++ended; }
};

struct JXRecordedNotification {
    QString name;
    const void *sender = nullptr;
    QVariantMap userInfo;
};

// Records the named notifications from any sender while alive.
class JXNotificationRecorder {
public:
    explicit JXNotificationRecorder(const QStringList &names)
    {
        for (const QString &name : names)
            m_tokens.push_back(KVNotificationCenter::defaultCenter().observe(
                name, nullptr, [this](const KVNotification &note) {
                    posted.push_back({note.name, note.sender, note.userInfo});
                }));
    }
    std::vector<JXRecordedNotification> posted;
    QStringList names() const
    {
        QStringList list;
        for (const auto &note : posted)
            list.push_back(note.name);
        return list;
    }

private:
    std::vector<KVObservation> m_tokens;
};

// A view for imprints that shows no editor, lays its pages at the origin and only counts its
// beeps; tests override what they watch.
class JXStandInEditorHost : public JXEditorHost {
public:
    int beeps = 0;
    void showEditor(const std::shared_ptr<JXFolivoTextImprint> &, size_t) override { }
    void removeEditor(const JXFolivoTextImprint *) override { }
    bool focusEditor(const JXFolivoTextImprint *) override { return false; }
    bool editorHasFocus(const JXFolivoTextImprint *) const override { return false; }
    QPointF pageLocationOffset(size_t) const override { return {}; }
    void scrollViewPointToVisible(QPointF) override { }
    void postRefit(const std::shared_ptr<JXFolivoImprint> &) override { }
    void imprintNeedsDisplay(const JXFolivoImprint &) override { }
    void beep() override { ++beeps; }
};

// The view's image change without its undo step: records each change and stores it as the view
// does (the picture, then the box, then the recipe, if any, over the stored data).
struct JXStandInImageView : JXStandInEditorHost, JXImageEditHost {
    struct Change {
        std::shared_ptr<const KVImageRep> rep;
        QRectF bounds;
        std::optional<JXFolivoFilterRecipe> recipe;
    };
    std::vector<Change> changes;
    JXImageEditHost *imageEditHost() override { return this; }
    JXBaseImagePanel *transparencyPanel() override { return nullptr; }
    JXImageInfoPanel *imageInfoPanel() override { return nullptr; }
    JXImageEditPanel *imageEditPanel() override { return nullptr; }
    void changeImageRepForImprint(const std::shared_ptr<JXFolivoImprint> &imprint, const std::shared_ptr<const KVImageRep> &rep,
                                  const QRectF &bounds, const QString &) override
    {
        store(imprint, {rep, bounds, std::nullopt});
    }
    bool changeImageRepForImprintWithRecipe(const std::shared_ptr<JXFolivoImprint> &imprint,
                                            const std::shared_ptr<const KVImageRep> &rep, const QRectF &bounds,
                                            const JXFolivoFilterRecipe &recipe) override
    {
        store(imprint, {rep, bounds, recipe});
        return true;
    }

private:
    void store(const std::shared_ptr<JXFolivoImprint> &imprint, Change change)
    {
        EXPECT_TRUE(imprint->setImageRep(*change.rep));
        imprint->setRectControlPointsOrigin(change.bounds.topLeft(), change.bounds.bottomRight(), 0);
        if (change.recipe) {
            EXPECT_TRUE(JXFolivoFilter::filterPDFDataWithFilter(*imprint->pdfImprint(), *change.recipe));
        }
        changes.push_back(std::move(change));
    }
};

// Runs the event loop until `done` holds or `timeoutMs` passes; answers `done()`.
inline bool spinUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}
