#pragma once

#include <QWidget>

// The add-pages dialog (being built).
class Form2 : public QWidget {
    Q_OBJECT
public:
    explicit Form2(QWidget* parent = nullptr) : QWidget(parent) {}
    void Form_Load() {}
};
