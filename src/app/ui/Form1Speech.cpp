// The speech controls of the main window: volume and rate sliders, the speed
// test, the voice list and the two notices about more voices and languages.
#include "app/Notices.h"
#include "app/ui/ComboVoiceList.h"
#include "app/ui/Form1.h"
#include "core/Child.h"
#include "core/Dialogs.h"
#include "core/ErrorReport.h"
#include "core/Settings.h"
#include "speech/LanguageVoice.h"
#include "speech/SaveToWav.h"
#include "speech/VoiceCatalogue.h"
#include "speech/VoiceList.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QUrl>

namespace lectorix {

namespace {

const QString kModule = QStringLiteral("Form1");

}  // namespace

void Form1::sliderChange(QSlider* slider, QLabel* label, const QString& caption, const QString& key,
                         int refusedDefault, const QString& procedure) {
    StepRunner run(m_dialogs, kModule, procedure);
    if (m_saveInProgress) {
        // Putting the stored value back is a change again: it is refused once
        // more with the same message and then stays.
        run.step(1, [&] { m_dialogs.message(kSliderRefusedMessage); });
        run.step(1, [&] { setSliderValue(slider, m_settings.readNumber(key, refusedDefault)); });
        // A press on the track pages the slider, and goes on paging until the
        // button comes up; the message box took that release, so without one
        // the slider would page on and each page be refused again, without
        // end. The paging starts only after this change returns.
        QMetaObject::invokeMethod(
            slider,
            [slider] {
                QMouseEvent release(QEvent::MouseButtonRelease, QPointF(), QPointF(),
                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(slider, &release);
            },
            Qt::QueuedConnection);
        return;
    }
    run.step(2, [&] { label->setText(caption + QString::number(slider->value())); });
    run.step(2, [&] { m_settings.write(key, slider->value()); });
}

void Form1::Slider1_Change() {
    sliderChange(Slider1, lblVolume, kVolumeCaption, keys::kVolumeLevel,
                 keys::kVolumeLevel.undoDefault, QStringLiteral("Slider1_Change"));
}

void Form1::Slider2_Change() {
    sliderChange(Slider2, lblSpeed, kSpeedCaption, keys::kSpeechRate, keys::kSpeechRate.undoDefault,
                 QStringLiteral("Slider2_Change"));
}

void Form1::PushButton14_Click() {
    if (m_saveInProgress) return;
    StepRunner run(m_dialogs, kModule, QStringLiteral("PushButton14_Click"));
    SpeakCommand command;
    run.step(2, [&] {
        m_saveInProgress = true;
        m_pointer.setBusy(true);
    });
    run.step(3, [&] {
        command = TestSpeedCommand(kTestPhrase, voiceSettings(), m_engine, m_dialogs);
        delete m_speedTest;
        m_speedTest = new Child(this);
        connect(m_speedTest, &Child::ended, this, [this, command](const ProcessResult& result) {
            m_speedTest->deleteLater();
            m_speedTest = nullptr;
            const SpeakOutcome outcome = SpeakOutcomeOf(result, command.program, m_dialogs);
            m_pointer.setBusy(false);
            m_saveInProgress = false;
            // Nothing was heard: say why (a voice that cannot be loaded has had
            // its own message already).
            if (outcome.status == SpeakStatus::Failed)
                m_dialogs.message(TestSpeedFailedMessage(outcome.error), MessageButtons::Ok,
                                  MessageIcon::Exclamation);
        });
        m_speedTest->start(command);
    });
    if (!m_speedTest) {
        m_pointer.setBusy(false);
        m_saveInProgress = false;
    }
}

void Form1::PushButton6_Click() {
    StepRunner run(m_dialogs, kModule, QStringLiteral("PushButton6_Click"));
    run.step(1, [&] {
        if (m_dialogs.message(AddVoicesMessage(), MessageButtons::YesNo) == MessageAnswer::Yes)
            openWebPage(kVoicesPage);
    });
}

void Form1::PushButton10_Click() {
    StepRunner run(m_dialogs, kModule, QStringLiteral("PushButton10_Click"));
    run.step(1, [&] {
        if (m_dialogs.message(AddLanguagesMessage(), MessageButtons::YesNo) == MessageAnswer::Yes)
            openWebPage(kLanguagesPage);
    });
}

void Form1::openWebPage(const QString& url) {
    m_dialogs.openUrl(QUrl(url));
}

void Form1::PushButton8_Click() {
    StepRunner run(m_dialogs, kModule, QStringLiteral("PushButton8_Click"));
    bool filled = false;
    run.step(1, [&] {
        ComboVoiceList list(Combo1);
        filled = FillVoiceList(list, false, m_engine, m_settings, m_dialogs);
    });
    if (filled) run.step(2, [&] { m_dialogs.message(RefreshDoneMessage()); });
}

void Form1::Combo1_Click() {
    const QString id = Combo1->currentData().toString();
    StoreVoiceChoice(Combo1->currentIndex(), id, m_settings);
    // The voice the user picks reads the PDFs in its language from now on.
    StepRunner run(m_dialogs, kModule, QStringLiteral("Combo1_Click"));
    run.step(2, [&] {
        for (const VoiceInfo& voice : m_engine.voices())
            if (!id.isEmpty() && voice.id == id) RememberVoiceChoice(voice, m_settings);
    });
}

}  // namespace lectorix
