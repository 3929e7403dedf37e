// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

class CBitmapSlider;

// What screen readers see of the custom-painted controls. QPushButton and
// QTableView bring their own accessible interfaces; the bitmap sliders get
// this one: a slider with the control's name, its value text ("75%",
// "0:12 of 1:30"), its range and step, and a value the reader may set as a
// key would.
class CAccessibleSlider : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit CAccessibleSlider(CBitmapSlider* slider);

    QString text(QAccessible::Text t) const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    CBitmapSlider* Slider() const;
};

// Installs the factory of the interfaces above, once per program.
void InstallAccessibleFactories();
