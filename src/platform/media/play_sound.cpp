/*
 * Plays one file at a time through a single QSoundEffect, created on first use and then reused.
 * Starting a file stops the previous one, and purge_sound stops the same object without ever
 * creating it.
 */
#include "platform/media/play_sound.h"

#include <QApplication>
#include <QAudioDevice>
#include <QFileInfo>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QString>
#include <QUrl>

namespace vantrel::platform {
namespace play_sound_cpp {

// The application owns the effect. QPointer turns null when it is deleted, so effect() builds a
// new one instead of using a dangling pointer.
QPointer<QSoundEffect>& effect_slot() {
  static QPointer<QSoundEffect> effect;
  return effect;
}

QSoundEffect* effect() {
  auto& slot = effect_slot();
  if (!slot) {
    slot = new QSoundEffect(QCoreApplication::instance());
    QObject::connect(slot.data(), &QSoundEffect::statusChanged, slot.data(), [e = slot.data()] {
      // Covers a failure that shows up after play_sound_file_async has already returned true.
      if (e->status() == QSoundEffect::Error) QApplication::beep();
    });
  }
  return slot.data();
}

}  // namespace play_sound_cpp

bool play_sound_file_async(const QString& path) {
  if (!QCoreApplication::instance()) return false;
  const QFileInfo info(path);
  if (!info.isFile() || info.size() <= 0) return false;
  if (QMediaDevices::audioOutputs().isEmpty()) return false;
  QSoundEffect* e = play_sound_cpp::effect();
  e->stop();
  const QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
  // The same source would not be reloaded, so a replaced file would still sound old.
  if (e->source() == url) e->setSource(QUrl());
  e->setSource(url);
  e->play();
  return true;
}

void purge_sound() {
  if (QSoundEffect* e = play_sound_cpp::effect_slot().data()) e->stop();
}

}  // namespace vantrel::platform
