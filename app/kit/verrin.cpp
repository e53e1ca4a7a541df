// The kit library; its parts live in tokens/, motion/, haptics/ and components/.
namespace verrin {
const char* kitName() { return "Verrin"; }
}  // namespace verrin
