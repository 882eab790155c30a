#pragma once
// A share channel: a social service the scripts can share a text or a link to. A channel
// reports the outcome later through CShare::onResult, which calls the result callback once.

class IShare {
 public:
  virtual int text(const char* content) = 0;
  // The four texts describing the link, in the order the script gives them.
  virtual int linkContent(const char* first, const char* second, const char* third, const char* fourth) = 0;
  // A script handler reference owned by the channel from now on; 0 for none.
  virtual void setCallback(int handler) = 0;
  virtual int getResultCallback() = 0;

 protected:
  ~IShare() = default;  // channels are never destroyed through this interface
};
