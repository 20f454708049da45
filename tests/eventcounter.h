#pragma once

#include <QEvent>
#include <QObject>

// Counts the events of one type that reach an object.
struct EventCounter : QObject {
    EventCounter(QObject* target, QEvent::Type type, int& count) : m_type(type), m_count(count) {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == m_type) ++m_count;
        return false;
    }
    QEvent::Type m_type;
    int& m_count;
};
