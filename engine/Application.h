#pragma once
// The application object the engine notifies of its lifecycle: launching finished, entered
// the background, about to enter the foreground. One per process.
namespace engine {

class Application {
 public:
  Application();
  virtual ~Application();
  static Application* sharedApplication();  // nullptr before one is created

  virtual bool applicationDidFinishLaunching() = 0;
  virtual void applicationDidEnterBackground() = 0;
  virtual void applicationWillEnterForeground() = 0;

  // Starts the application: reports that launching has finished. 0 on success.
  int run();
};

}  // namespace engine
