// operator_texts.h - the installed texts of each operator's resource group
// "vyn_ops": the shared texts of data/texts/vyn_ops.txt followed by the
// operator's scene names, texts 111 onward in scene order.
#pragma once

#include <map>
#include <ostream>
#include <string>

namespace vyn::tools {

// Writes HOSTHOME/programs/vyn/texts/vyn1.txt .. vyn5.txt from the shared
// texts file and `titles` (scene name such as "vyn4_03" -> its name for
// people). A scene without a title gets no text. Two scenes of one operator
// with the same name are an error. Returns false after writing a message.
bool writeOperatorTexts(const std::string& hostHome, const std::string& sharedTexts,
                        const std::map<std::string, std::string>& titles, std::ostream& messages);
// (The type of `titles` is SceneTitles of tools/scene_build.h.)

} // namespace vyn::tools
