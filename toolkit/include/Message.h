// Messages are not delivered by this toolkit; the type exists so that
// controls can be built with "no message".
#pragma once

class BMessage;
