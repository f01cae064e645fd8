version="1.0"
tags={
	"Gameplay"
}
name="Envoy Ideas"
supported_version="1.37.*"
