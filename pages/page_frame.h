// The frame every guestbook page shares, and the two pages made of the frame
// alone: the welcome page and the error page.
#pragma once

#include <string_view>

void WritePageHead(std::string_view pageName);
void WriteMenuBar();
void WriteFooter();
void WriteWelcomePage();
void WriteErrorPage();
