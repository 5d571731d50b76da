#include "agent/service/ui_connect.h"

void UIConnect::MessageSiteStatus(const Site&, const SiteStatistics&) {}
URL UIConnect::GetTechSupportSite() { return URL(); }
AutoUString<UTF8> UIConnect::GetTechSupportReplyTo() { return AutoUString<UTF8>(); }
void UIConnect::ResetImportantCount() {}
void UIConnect::MessageFileClosing(MessageFile&) {}
void UIConnect::RemoveAdviceIndices(std::int32_t, std::int32_t) {}
void UIConnect::NewSite(Site&) {}
void UIConnect::UpdateSite(Site&) {}
std::uint32_t UIConnect::GetSiteCount() { return 0; }
Site* UIConnect::GetSite(std::uint32_t) { return nullptr; }
void UIConnect::ProgressDownloadMessage(const char*) {}
void UIConnect::ProgressSyncSite() {}
void UIConnect::ProgressClearRange() {}
void UIConnect::ProgressSetRangeOnce(std::uint64_t) {}
bool UIConnect::ProgressGetStopped() { return false; }
bool UIConnect::ProgressActive() { return false; }
void UIConnect::ProgressSetSiteMessage(const Site&, std::int32_t, std::int32_t) {}
void UIConnect::LocationRelevant(MessageLocation&, bool) {}
void UIConnect::LocationChanged(MessageLocation&) {}
void UIConnect::SiteDataChanged() {}
