#pragma once

#include <QWidget>

// The preferences dialog (being built).
class Form4 : public QWidget {
    Q_OBJECT
public:
    explicit Form4(QWidget* parent = nullptr) : QWidget(parent) {}
    void Form_Load() {}
};
