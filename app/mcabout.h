#pragma once

#include "components/mdichild.h"

#include <memory>

namespace Ui {
class MdiCAbout;
}

// The About window: program name, version and legal notice of the build, the database alias
// and the current user's full name (refreshed each time the window becomes active).
class TMdiCAbout : public TMdiChild
{
    Q_OBJECT

public:
    explicit TMdiCAbout(AppContext& context, QWidget* parent = nullptr);
    ~TMdiCAbout() override;

    void OKButtonClick();

protected:
    void FormActivate() override;
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::MdiCAbout> ui;
};
