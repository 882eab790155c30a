// libkivo.so is made of the layer archives linked whole.
