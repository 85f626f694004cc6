/*
 * Asks one question with three buttons and hands a single answer to the stored callback. A click
 * goes from _OnClick through GetButtonBounds, which drawing uses as well, to _Answer; any other
 * close reaches _OnClose, which answers Cancel. Both empty _answer before calling the handler, so
 * one question gets one answer.
 */
#include "ui/dialogs/UnsavedChangesDialog.h"

#include "ui/dialogs/DialogStyle.h"

#include <utility>

namespace tavik::ui {
namespace {

constexpr float kAnswerWidth = 96.0f;
constexpr float kAnswerHeight = 28.0f;
constexpr float kAnswerGap = 12.0f;
constexpr float kQuestionPadding = 20.0f;
constexpr render::Color kAnswerBackground{0.19f, 0.23f, 0.3f, 1.0f};

// Same order as kButtonLabels: the index of the clicked button selects the answer here.
constexpr UnsavedChangesAnswer kAnswers[] = {UnsavedChangesAnswer::Save, UnsavedChangesAnswer::Discard,
                                             UnsavedChangesAnswer::Cancel};

} // namespace

Bounds UnsavedChangesDialog::GetButtonBounds(std::size_t index) const
{
    Bounds const body = _BodyBounds();
    // Aligned to the right: in a body 420 wide the buttons start at 88, 196 and 304.
    float const right = body.x + body.width - kQuestionPadding;
    float const count = float(kButtonLabels.size());
    float const left = right - count * kAnswerWidth - (count - 1.0f) * kAnswerGap;
    return {left + float(index) * (kAnswerWidth + kAnswerGap), body.y + body.height - kAnswerHeight - 16.0f,
            kAnswerWidth, kAnswerHeight};
}

void UnsavedChangesDialog::_DrawBody(DrawSurface& host) const
{
    using namespace dialog_style;
    Bounds const body = _BodyBounds();
    host.DrawText("The stage has changes that were not saved.", body.x + kQuestionPadding, body.y + 16.0f, 14.0f,
                  kTextColor);
    for (std::size_t i = 0; i < kButtonLabels.size(); ++i) {
        Bounds const button = GetButtonBounds(i);
        host.Draw(button, button.Contains(_PointerX(), _PointerY()) ? kHover : kAnswerBackground);
        host.DrawBorder(button, 1.0f, kBorderColor);
        float const width = host.MeasureTextWidth(kButtonLabels[i], 14.0f, render::Font::Ui);
        host.DrawText(kButtonLabels[i], button.x + (button.width - width) * 0.5f, button.y + 7.0f, 14.0f,
                      kTextColor);
    }
}

void UnsavedChangesDialog::_OnClick(float x, float y)
{
    for (std::size_t i = 0; i < kButtonLabels.size(); ++i) {
        if (GetButtonBounds(i).Contains(x, y)) {
            _Answer(kAnswers[i]);
            return;
        }
    }
}

void UnsavedChangesDialog::_OnClose()
{
    // Closed without a button: the question stands unanswered, which is Cancel.
    if (_answer) {
        auto answer = std::exchange(_answer, nullptr);
        answer(UnsavedChangesAnswer::Cancel);
    }
}

void UnsavedChangesDialog::_Answer(UnsavedChangesAnswer answer)
{
    // Taken out before Close, because _OnClose would otherwise find it and answer Cancel first.
    auto handler = std::exchange(_answer, nullptr);
    Close();
    // Empty if Ask was not called; run last, so it may ask and open again.
    if (handler)
        handler(answer);
}

} // namespace tavik::ui
