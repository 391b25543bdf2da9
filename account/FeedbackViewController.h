// The feedback screen, pushed by the settings screen: a message editor whose
// first text is the placeholder, and a submit button enabled while the text is
// valid. A success leaves the screen a second later; a failure keeps the text.
#pragma once

#include <memory>
#include <string>

#include "account/AccountPageTexts.h"
#include "account/AccountScreen.h"
#include "account/FeedbackViewModel.h"
#include "app/QVButton.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIViewController.h"

class ProgressOverlay;

class FeedbackViewController
    : public AccountScreen<UIViewController, AccountPageText::feedbackPage, SideDrawerOpenGestureModeNone> {
    QV_OBJECT(FeedbackViewController)
public:
    std::shared_ptr<UITextView> textView;
    std::shared_ptr<UIView> textEdgeView;
    std::shared_ptr<UIView> submitView;
    std::shared_ptr<QVButton> submitBtn;  // made when the first validity value arrives
    std::shared_ptr<FeedbackViewModel> feedbackVM;
    std::shared_ptr<ProgressOverlay> HUD;

    // Wires the editor's text, mapped through isValidTextView, to the button.
    void validTextViewSignal();
    // False for the placeholder itself or an empty text; spaces alone are valid.
    static bool isValidTextView(const std::string& text);
    void submitButtonPressed();
    void backButtonPressed();

    // The editor's delegate: beginning to edit the placeholder empties it.
    void textViewDidBeginEditing(std::shared_ptr<UITextView> view);
    void textViewDidEndEditing(std::shared_ptr<UITextView>) {}

protected:
    void viewDidLoadImpl() override;
    void touchesBeganImpl(std::shared_ptr<UITouch> touch, std::shared_ptr<UIEvent> event) override;

private:
    void buildEditor();
    void buildSubmitFrame();
    void showValidity(bool valid);
    void submissionArrived(const std::optional<NSError>& error);
};
