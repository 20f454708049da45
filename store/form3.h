#pragma once

#include <QWidget>

// The modify-page dialog (being built).
class Form3 : public QWidget {
    Q_OBJECT
public:
    explicit Form3(QWidget* parent = nullptr) : QWidget(parent) {}
    void Form_Load() {}
};
