#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/rules/tiles.hpp"
#include "platform/assets.hpp"
#include "platform/behaviour.hpp"
#include "platform/components.hpp"
#include "platform/template.hpp"
#include "platform/vec.hpp"

class Equation_Manager;
class FailureBanner;
class LevelFlow;
class PlayReport;
class PostDataScript;
class StepCaption;

// The player piece. A press moves its target a fixed number of cells and applies the same
// move to the equation; every frame the piece glides toward the target.
class Player_Controller : public platform::Behaviour {
 public:
  Player_Controller();

  platform::SoundClip movementAudio;
  platform::SoundClip bumpedAudio;
  platform::SoundClip winAudio;
  platform::SoundClip GotKeyAudio;
  platform::SoundClip BlackholeAudio;
  platform::SoundClip ExplosionAudio;
  platform::Object* messageText = nullptr;
  float speed = 5;  // scene units per second; the scene sets its own
  platform::TemplateRef explosion;
  // The win's sparkle; its object is named so in the scene and in error lines: kept as it is.
  platform::TemplateRef JewelryFlash;

  int upSteps = 1;
  int downSteps = 1;
  int leftSteps = 1;
  int rightSteps = 1;

  platform::Picture PlayerWithKey;
  // The win's own look: the chest shows open, and the equation line turns this colour
  // until the next lay-out. Either left out, that part of the look is not shown.
  platform::Picture openChest;
  std::uint32_t solvedEquationColour = 0;
  // Where an attempt's end is said as well, and the key's taking instead of on the message
  // label; none, and only the message label says them.
  FailureBanner* failureBanner = nullptr;
  float newsSeconds = 2.0f;  // how long the key's taking stays on the strip; the scene sets its own
  // Where each press's step is shown on both sides of the equation; none, and it is not.
  StepCaption* stepCaption = nullptr;
  // Where the presses, the attempts' ends and the wins are told; none, and they are not.
  PlayReport* report = nullptr;

  void awake() override;
  void start() override;
  void update(float dt) override;
  void onOverlapEnter(platform::Collider& other) override;

  // Stands the piece on a world position, ready for a fresh attempt.
  void setPosition(platform::Vec3 position);

  void goUp();
  void goDown();
  void goLeft();
  void goRight();
  void playMovementAudio();

  void postUserData();

  // What the score report and the tools read.
  int getStepsMoved() const { return stepsMoved; }
  float getStartTime() const { return startTime; }
  int getObstadesCount() const { return obstadesCount; }
  bool canMove() const { return isCanMove; }
  platform::Vec3 getTargetPos() const { return targetPos; }
  // At rest: stopped by an outcome, or standing on its target.
  bool isAtRest() const;

 private:
  bool takesPresses() const;
  // A press taken: the board's attempt steps, the target moves and the equation shows it.
  void pressed(game::Press press, int steps);
  // Seconds since the attempt began, as the score report and the win's event carry them.
  float secondsOnLevel() const;
  void setMessage(const std::string& text);
  void sayWhyItFailed(const std::string& message, float untilRetry);
  void showTheWin();
  void playAtCamera(const platform::SoundClip& clip);
  // The two ways an attempt ends: the piece stops where it is, or it is thrown up and to
  // the left and falls, touching nothing further.
  void halt();
  void knockBack();
  void haltAndFail(const std::string& message, const platform::SoundClip& sound, float delay);
  void knockBackAndFail(const std::string& message, const platform::SoundClip& sound, bool bomb, float delay);
  // The attempt ends as the tile table says this touch of `tile` ends it.
  void failFrom(const game::TileKind& kind, const platform::Object& tile);
  const platform::SoundClip& clipOf(game::TouchSound sound) const;
  void win();
  void fail();

  // Spelt so as the level controller's is: not mended.
  Equation_Manager* equationManger = nullptr;
  PostDataScript* post = nullptr;
  LevelFlow* gameController = nullptr;
  platform::Vec3 targetPos{};
  platform::Collider* boxCollider = nullptr;
  platform::Body2D* rb = nullptr;
  platform::Animator* anim = nullptr;
  int dieHash = platform::Animator::stringToHash("Die");
  bool isCanMove = false;
  int stepsMoved = 0;
  float startTime = 0;
  int obstadesCount = 0;
  bool equationHighlighted = false;
  std::uint32_t equationColour = 0;  // the line's own, while it is highlighted
};
