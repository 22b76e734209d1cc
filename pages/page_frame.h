// The frame every guestbook page shares, and the two pages made of the frame
// alone: the welcome page and the error page.
#pragma once

#include <string_view>

// The head of a page and its banner, whose status line shows status.
void WritePageHead(std::string_view pageName, std::string_view status);
void WriteMenuBar();
void WriteFooter();
void WriteWelcomePage();
void WriteErrorPage(std::string_view status);
